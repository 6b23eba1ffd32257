#pragma once
// Reader of "wm size" output, and the pieces of a "{w}x{h}" text. Pure text functions; the
// pieces are views into the input, which the caller keeps alive.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::adb {

// "wm size" output read from the last line up: the first line holding "size:" whose rest reads
// as "{w}x{h}" with both above 0.
std::optional<std::pair<std::int32_t, std::int32_t>> parse_wm_size(std::string_view output);

// The pieces of a text around every lower-case "x", empty pieces included.
std::vector<std::string_view> size_parts(std::string_view text);

}  // namespace corvane::adb
