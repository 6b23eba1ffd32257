// Parses arbitrary bytes; whatever parses must write a compact text that parses back to an equal
// value and is written the same way again. The check that builds no value must agree with the
// parser on every text, failure text included.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/value.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane::json;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = parse_json_value(text);
    const auto checked = check_json_text(text);
    if (checked.has_value() != value.has_value() || (!value && checked.error() != value.error()))
        std::abort();
    if (!value)
        return 0;
    const std::string written = to_compact_text(*value);
    const auto back = parse_json_value(written);
    if (!back || *back != *value || to_compact_text(*back) != written)
        std::abort();
    (void)to_pretty_text(*value);
    return 0;
}
