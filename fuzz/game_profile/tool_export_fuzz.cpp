// Arbitrary bytes as a tool export: through read_tool_export_profile, and, when they parse as an
// object, its mapped fields through map_save_fields. Every failure must be one of the messages,
// never a crash, and a profile must keep to the bound on its lists.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "game_profile/export/identity.hpp"
#include "game_profile/export/save_profile.hpp"
#include "game_profile/export/tool_export.hpp"
#include "json/value.hpp"

namespace {

using namespace corvane::game_profile;

bool is_message(std::string_view text) {
    for (const std::string_view message :
         {kToolExportTooLarge, kToolExportNotUtf8, kToolExportIncomplete, kToolExportNotObject,
          kToolExportNoVersion, kToolExportTooManyValues})
        if (text == message)
            return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    auto profile = read_tool_export_profile(input, "FUZZ", "2026-10-09T08:00:00+00:00");
    if (!profile) {
        if (!is_message(profile.error()))
            std::abort();
    } else if (profile->source != "tool_export" || !profile->tool_export ||
               profile->tool_export->bytes != size ||
               profile->cards.size() > kToolExportValueLimit + 40) {
        std::abort();
    }
    auto document = validate_tool_export_text(input);
    if (document) {
        const corvane::json::Value fields = map_tool_export_fields(std::move(*document));
        const Identity identity = derive_profile_identity(fields, "FUZZ");
        const GameProfile mapped =
            map_save_fields(fields.get_ref<const corvane::json::Value::object_t&>(), identity, {},
                            input, "FUZZ", "2026-10-09T08:00:00+00:00");
        if (mapped.source != "save")
            std::abort();
    }
    return 0;
}
