/*
 * Quotes one argument so that the device's shell reads it as a single literal word.
 */
#include "adb/device_shell.hpp"

#include <algorithm>

namespace corvane::adb {

namespace {

bool is_shell_safe(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
}

}  // namespace

std::string quote_for_device_shell(std::string_view text) {
    // An empty text must become '' or the argument would vanish when joined.
    if (!text.empty() && std::all_of(text.begin(), text.end(), is_shell_safe))
        return std::string(text);
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

}  // namespace corvane::adb
