/*
 * Text functions around device commands: they read numbers, sizes, package names and bounds out of
 * output, build input arguments and restore rewritten line endings. parse_i32 is the number reader
 * behind parse_wm_size and bounds_numbers, so loosening it changes what both accept. Functions
 * that return string views point into the caller's text, while the others return copies. No state
 * is kept and no call depends on an earlier one.
 */
#include "adb/device_output.hpp"

#include <limits>

#include "common/text.hpp"
#include "common/unicode.hpp"

namespace corvane::adb {

std::optional<std::int32_t> parse_i32(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Reached with an empty text or with a sign alone; both are refused.
    if (text.empty())
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        // Checked per digit so the 64-bit value cannot overflow. The limit is one above the 32-bit
        // maximum because "-2147483648" is valid and its sign is applied only afterwards.
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    // Refuses the one value the loop let through too generously, a positive 2147483648.
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

std::optional<std::pair<std::int32_t, std::int32_t>> parse_wm_size(std::string_view output) {
    const auto lines = common::split_lines(output);
    // "wm size" prints the override after the physical size, so reading upward prefers it:
    // "Physical size: 1080x2400" followed by "Override size: 720x1600" gives 720 and 1600. A line
    // that does not read as a size is skipped and the one above is tried.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        const auto label = line->find("size:");
        if (label == std::string_view::npos)
            continue;
        const auto rest = common::trim_white_space(line->substr(label + 5));
        // Splitting at the first "x" is enough: "1x2x3" leaves "2x3" as the height, which
        // parse_i32 refuses.
        const auto x = rest.find('x');
        if (x == std::string_view::npos)
            continue;
        const auto width = parse_i32(rest.substr(0, x));
        const auto height = parse_i32(rest.substr(x + 1));
        if (!width || !height || *width <= 0 || *height <= 0)
            continue;
        return std::pair{*width, *height};
    }
    return std::nullopt;
}

// There is always one piece more than there are "x" characters: "1080x2400" gives two, "x" gives
// two empty ones and an empty text gives one empty piece. Callers can therefore judge the form by
// the count.
std::vector<std::string_view> size_parts(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto x = text.find('x', start);
        parts.push_back(
            text.substr(start, x == std::string_view::npos ? std::string_view::npos : x - start));
        if (x == std::string_view::npos)
            return parts;
        start = x + 1;
    }
}

std::vector<std::string> installed_packages(std::string_view output) {
    constexpr std::string_view prefix = "package:";
    std::vector<std::string> names;
    for (const auto line : common::split_lines(output)) {
        // The untrimmed line is compared, so an indented "package:" does not count.
        if (line.substr(0, prefix.size()) != prefix)
            continue;
        names.emplace_back(common::trim_white_space(line.substr(prefix.size())));
    }
    return names;
}

std::vector<std::string> matching_packages(const std::vector<std::string>& names,
                                           std::string_view lower_query) {
    std::vector<std::string> matches;
    for (const auto& name : names) {
        // Only the comparison is lower-cased; the name is returned in its own spelling. An empty
        // query matches every name.
        if (common::to_lower(name).find(lower_query) != std::string::npos)
            matches.push_back(name);
    }
    return matches;
}

std::vector<std::string_view> nonempty_outputs(std::string_view stdout_text,
                                               std::string_view stderr_text) {
    std::vector<std::string_view> texts;
    for (const auto text : {stdout_text, stderr_text}) {
        if (!text.empty())
            texts.push_back(text);
    }
    return texts;
}

std::vector<std::string> input_command_args(std::string_view verb,
                                            const std::vector<std::string>& numbers) {
    std::vector<std::string> args{std::string(verb)};
    args.insert(args.end(), numbers.begin(), numbers.end());
    return args;
}

std::string crlf_to_lf(std::string_view bytes) {
    // Copies whole runs between pairs: screen captures pass several megabytes through here.
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        // Only the CR directly before the LF goes: "\r\r\n" becomes "\r\n", because the first CR
        // is copied with its run and the search resumes at the LF.
        const std::size_t cr = bytes.find("\r\n", at);
        if (cr == std::string_view::npos) {
            out.append(bytes.substr(at));
            break;
        }
        out.append(bytes.substr(at, cr - at));
        at = cr + 1;  // the line feed is copied with the next run
    }
    return out;
}

std::optional<std::vector<std::int32_t>> bounds_numbers(std::string_view text) {
    std::vector<std::int32_t> numbers;
    std::size_t start = 0;
    // The test includes start == size, which occurs when the text ends with a separator; the last
    // piece is then empty and the loop ends through the break.
    while (start <= text.size()) {
        const auto end = text.find_first_of("[],", start);
        const auto piece = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Neighbouring separators leave empty pieces, which are skipped: "[0,84][1080,2274]" gives
        // 0, 84, 1080, 2274. A text without numbers gives an empty list rather than nothing, so
        // the count is for the caller to check.
        if (!piece.empty()) {
            const auto number = parse_i32(piece);
            if (!number)
                return std::nullopt;
            numbers.push_back(*number);
        }
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return numbers;
}

}  // namespace corvane::adb
