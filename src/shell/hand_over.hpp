#pragma once
// The single-instance hand-over line: a later start's argv and working folder as one JSON line.

#include <optional>
#include <string>
#include <string_view>

#include "shell/shell_config.hpp"

namespace corvane::shell {

// The longest hand-over line, its line feed included.
inline constexpr std::size_t kMaxHandOverBytes = 64 * 1024;

// {"argv": [...], "cwd": "..."} and a line feed, argv cut from the end to fit kMaxHandOverBytes;
// text that is not UTF-8 is written with U+FFFD.
std::string hand_over_line(const SecondInstance& self);

// The line (without its line feed) read back: none unless it is an object with "argv" a list of
// texts and "cwd" a text.
std::optional<SecondInstance> parse_hand_over(std::string_view line);

}  // namespace corvane::shell
