// config.yaml through the typed view: parsing never throws, every way the detector reads the
// document (keys, lists, numbers, texts) answers without failing, and a document converted to JSON
// (as the automations' sections are) writes a text that reads back as the same value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "detector/list_routines.hpp"
#include "json/value.hpp"
#include "resources/yaml_view.hpp"

namespace {

using corvane::resources::YamlValue;

void walk(const YamlValue& value, int depth) {
    if (depth > 4)
        return;
    (void)value.as_bool();
    (void)value.as_text();
    (void)value.as_i64();
    (void)value.as_u64();
    (void)value.as_number();
    // An absent value has no keys or items; walking its keys down to the last depth would ask
    // thousands of absent values the same questions for every input.
    if (!value.present())
        return;
    for (const char* key : {"static_gem", "moving_gem", "enabled", "templates", "path", "label",
                            "crop", "scales", "x", "y", "width", "height"}) {
        walk(value.get(key), depth + 1);
    }
    const auto items = value.items();
    (void)corvane::detector::yaml_number_list(items);
    for (const auto& item : items)
        walk(item, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto doc = YamlValue::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!doc)
        return 0;
    walk(*doc, 0);
    const auto converted = corvane::resources::yaml_to_json(*doc);
    if (converted) {
        const std::string text = corvane::json::to_compact_text(*converted);
        const auto reread = corvane::json::parse_json_value(text);
        // Documents nested deeper than the JSON reader's limit are the one allowed refusal.
        if (!reread ? reread.error().find("recursion limit exceeded") == std::string::npos
                    : corvane::json::to_compact_text(*reread) != text) {
            std::abort();
        }
    }
    return 0;
}
