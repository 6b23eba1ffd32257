/*
 * Turns output that arrives in arbitrary pieces into clean lines, with feed holding the unfinished
 * tail in partial_ between calls and finish handing it out after the last one.
 */
#include "scrcpy/server_log_lines.hpp"

#include "common/unicode.hpp"

namespace corvane::scrcpy {

namespace {

void keep(std::vector<std::string>& lines, std::string_view raw) {
    const std::string decoded = common::utf8_lossy(raw);
    const std::string_view trimmed = common::trim_white_space(decoded);
    if (!trimmed.empty())
        lines.emplace_back(trimmed);
}

}  // namespace

std::vector<std::string> ServerLogLines::feed(std::string_view bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const auto end = bytes.find('\n', start);
        if (end == std::string_view::npos)
            break;
        // Feeding "ab" and then "c\nd" returns "abc" and leaves "d" in partial_. Decoding waits
        // for the joined line, so a UTF-8 character split between two reads stays whole unless the
        // cap cuts it.
        if (partial_.empty()) {
            keep(lines, bytes.substr(start, end - start));
        } else {
            partial_.append(bytes.substr(start, end - start));
            keep(lines, partial_);
            partial_.clear();
        }
        start = end + 1;
    }
    partial_.append(bytes.substr(start));
    // A line without end would grow without bound; past the cap it is kept as it stands.
    if (partial_.size() > max_line_bytes) {
        keep(lines, partial_);
        partial_.clear();
    }
    return lines;
}

std::vector<std::string> ServerLogLines::finish() {
    std::vector<std::string> lines;
    keep(lines, partial_);
    partial_.clear();
    return lines;
}

}  // namespace corvane::scrcpy
