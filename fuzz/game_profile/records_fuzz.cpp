// Arbitrary text through the profile's record readers: the cache manifest, the catalog and the tool
// export record. Whatever reads as a manifest must write a text that reads back the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "game_profile/export/manifest.hpp"
#include "game_profile/export/tool_export_record.hpp"
#include "game_profile/model/catalog.hpp"
#include "json/record_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane::game_profile;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto manifest = read_manifest_json(text)) {
        const auto back = read_manifest_json(write_manifest_text(*manifest));
        if (!back || back->device != manifest->device || back->sha256 != manifest->sha256 ||
            back->tool_export.has_value() != manifest->tool_export.has_value())
            std::abort();
    }
    (void)model::read_catalog_json(text);
    (void)corvane::json::read_record_text(tool_export_descriptor(), text);
    return 0;
}
