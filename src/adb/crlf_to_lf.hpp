#pragma once
// Undoing the damage a terminal transport does to binary output: it writes every line feed as
// carriage return plus line feed.

#include <string>
#include <string_view>

namespace corvane::adb {

// The bytes with every carriage return (0D) that is immediately followed by a line feed (0A)
// removed; a lone carriage return stays.
std::string crlf_to_lf(std::string_view bytes);

}  // namespace corvane::adb
