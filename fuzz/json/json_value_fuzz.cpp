// Parses arbitrary bytes; whatever parses must write a compact text that parses back to an equal
// value and is written the same way again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/value.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane::json;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = parse_json_value(text);
    if (!value)
        return 0;
    const std::string written = to_compact_text(*value);
    const auto back = parse_json_value(written);
    if (!back || *back != *value || to_compact_text(*back) != written)
        std::abort();
    (void)to_pretty_text(*value);
    return 0;
}
