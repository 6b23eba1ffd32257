/*
 * Reads a screen size from command output and cuts size texts at "x". Scanning from the end lets a
 * later line win: "Physical size: 1080x2400" followed by "Override size: 720x1600" gives 720 and
 * 1600. A line that does not read is passed over.
 */
#include "adb/wm_size_parse.hpp"

#include "common/text.hpp"
#include "common/unicode.hpp"

namespace corvane::adb {

std::optional<std::pair<std::int32_t, std::int32_t>> parse_wm_size(std::string_view output) {
    const auto lines = common::split_lines(output);
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        const auto label = line->find("size:");
        if (label == std::string_view::npos)
            continue;
        // 5 is the length of "size:".
        const auto rest = common::trim_white_space(line->substr(label + 5));
        const auto x = rest.find('x');
        if (x == std::string_view::npos)
            continue;
        const auto width = common::parse_i32(rest.substr(0, x));
        const auto height = common::parse_i32(rest.substr(x + 1));
        if (!width || !height || *width <= 0 || *height <= 0)
            continue;
        return std::pair{*width, *height};
    }
    return std::nullopt;
}

std::vector<std::string_view> size_parts(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        // After a trailing "x", start equals text.size(), which find and substr still accept, so
        // "5x" gives "5" and an empty piece.
        const auto x = text.find('x', start);
        parts.push_back(
            text.substr(start, x == std::string_view::npos ? std::string_view::npos : x - start));
        if (x == std::string_view::npos)
            return parts;
        start = x + 1;
    }
}

}  // namespace corvane::adb
