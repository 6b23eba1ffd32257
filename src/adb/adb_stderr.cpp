/*
 * Filters captured stderr text one line at a time, dropping the two server start notices and
 * copying the other lines byte for byte, endings included. A line has to match a notice in full,
 * so a command's message that merely contains such words is kept.
 */
#include "adb/adb_stderr.hpp"

#include <algorithm>

namespace corvane::adb {

namespace {

constexpr std::string_view server_started = "* daemon started successfully";
constexpr std::string_view server_starting = "* daemon not running; starting now at tcp:";

bool is_server_start_line(std::string_view line) {
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    if (line == server_started)
        return true;
    if (!line.starts_with(server_starting))
        return false;
    const std::string_view port = line.substr(server_starting.size());
    return !port.empty() &&
           std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string without_server_start_lines(std::string_view stderr_bytes) {
    std::string kept;
    kept.reserve(stderr_bytes.size());
    while (!stderr_bytes.empty()) {
        const std::size_t end = stderr_bytes.find('\n');
        // The newline belongs to its line: "a\nb" is cut into lengths 2 and 1. Each pass thus
        // removes at least one byte, which ends the loop.
        const std::size_t length = end == std::string_view::npos ? stderr_bytes.size() : end + 1;
        const std::string_view line = stderr_bytes.substr(0, length);
        const std::string_view content =
            line.ends_with('\n') ? line.substr(0, line.size() - 1) : line;
        if (!is_server_start_line(content))
            kept += line;
        stderr_bytes.remove_prefix(length);
    }
    return kept;
}

}  // namespace corvane::adb
