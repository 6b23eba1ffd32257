#pragma once
// Undoing the device shell's line-ending rewrite of binary output (a PNG screenshot read through a
// terminal).
#include <string>
#include <string_view>

namespace corvane::adb {

// A copy without each CR that is directly followed by LF.
std::string crlf_to_lf(std::string_view bytes);

}  // namespace corvane::adb
