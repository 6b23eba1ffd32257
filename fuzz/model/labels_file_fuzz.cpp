// The model folder's labels file and manifest as arbitrary text (both are read from a folder the
// user can replace): parsing answers a value or an error, never a crash.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/labels_file.hpp"
#include "model/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)corvane::model::parse_labels(text);
    (void)corvane::model::parse_manifest(text);
    return 0;
}
