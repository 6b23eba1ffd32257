// The version and time readers: a semantic version (the update manifest's) and the UTC times
// without an offset (stored claims of older builds). The first byte picks the reader and the
// separator; a time read is written in RFC 3339 and reads back as the same instant to the
// microsecond.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/semver.hpp"
#include "common/utc_time.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane::common;
    if (size < 1)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0) {
        const auto version = parse_semantic_version(text);
        if (version && ((version->pre_release && version->pre_release->empty()) ||
                        (version->build && version->build->empty())))
            std::abort();
        return 0;
    }
    const char separator = (data[0] & 2) != 0 ? 'T' : ' ';
    const std::string_view suffix = (data[0] & 4) != 0 ? "Z" : "";
    const auto instant = parse_utc_without_offset(text, separator, suffix);
    (void)parse_rfc3339(text);
    if (!instant)
        return 0;
    const auto again = parse_rfc3339(format_rfc3339_micros(*instant));
    if (!again || std::chrono::floor<std::chrono::microseconds>(*instant) !=
                      std::chrono::floor<std::chrono::microseconds>(*again))
        std::abort();
    return 0;
}
