// Runs the text-mode record reader over arbitrary bytes; every failure must end with the position
// suffix.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string_view>

#include "json/probe_records.hpp"

namespace {

bool ends_with_position(const std::string& message) {
    static const std::regex suffix(" at line [1-9][0-9]* column [0-9]+$");
    return std::regex_search(message, suffix);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane::json;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto probe = read_record_text(test::probe_descriptor(), text);
    if (!probe && !ends_with_position(probe.error()))
        std::abort();
    return 0;
}
