#pragma once
// Pure readers of device command output: display size, installed packages, connect output,
// input arguments, a screenshot whose line endings the device's shell rewrote, UI bounds
// attributes. Results may be views into the input, which the caller keeps alive.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::adb {

// An optional single '+' or '-', then one or more ASCII digits, fitting in 32 bits; nothing else.
std::optional<std::int32_t> parse_i32(std::string_view text);

// "wm size" output read from the last line up: the first line holding "size:" whose rest reads
// as "{w}x{h}" with both above 0.
std::optional<std::pair<std::int32_t, std::int32_t>> parse_wm_size(std::string_view output);

// The pieces of a text around every lower-case "x", empty pieces included.
std::vector<std::string_view> size_parts(std::string_view text);

// The names of the lines that begin with "package:", trimmed.
std::vector<std::string> installed_packages(std::string_view output);

// The names whose Unicode lower case holds `lower_query` (already lower-cased).
std::vector<std::string> matching_packages(const std::vector<std::string>& names,
                                           std::string_view lower_query);

// stdout and stderr as they are, each only when not empty.
std::vector<std::string_view> nonempty_outputs(std::string_view stdout_text,
                                               std::string_view stderr_text);

// The verb, then the number texts.
std::vector<std::string> input_command_args(std::string_view verb,
                                            const std::vector<std::string>& numbers);

// A copy without each CR that is directly followed by LF.
std::string crlf_to_lf(std::string_view bytes);

// The numbers of a bounds attribute such as "[0,84][1080,2274]", split at '[', ']' and ','; the
// first piece that is not a 32-bit integer fails the whole text.
std::optional<std::vector<std::int32_t>> bounds_numbers(std::string_view text);

}  // namespace corvane::adb
