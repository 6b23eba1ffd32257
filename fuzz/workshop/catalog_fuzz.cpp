// A workshop upgrade catalog document: read into its three lists or refused, never a crash. The
// record reader runs on the project's one tokenizer, so a document it reads is one JSON value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/value.hpp"
#include "workshop/catalog.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view document(reinterpret_cast<const char*>(data), size);
    const auto catalog = corvane::workshop::read_catalog(document);
    if (catalog && !corvane::json::check_json_text(document))
        std::abort();
    return 0;
}
