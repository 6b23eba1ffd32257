#pragma once
// ASCII-only text helpers for protocol words, keys and level names (never for user text).

#include <string>
#include <string_view>

namespace corvane::common {

std::string ascii_upper(std::string_view text);
std::string ascii_lower(std::string_view text);

// Strips space, tab, CR, LF, VT and FF at both ends.
std::string_view trim_ascii(std::string_view text);

}  // namespace corvane::common
