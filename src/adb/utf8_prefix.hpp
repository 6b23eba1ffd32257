#pragma once

#include <cstddef>
#include <string_view>

namespace corvane::adb {

// The first `count` characters (Unicode scalar values) of UTF-8 text, for limits that count
// characters rather than bytes.
inline std::string_view first_characters(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size() && seen < count; ++seen) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
    }
    return text.substr(0, at);
}

}  // namespace corvane::adb
