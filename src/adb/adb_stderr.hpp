#pragma once
// What adb writes on stderr besides the command's own messages.

#include <string>
#include <string_view>

namespace corvane::adb {

// `stderr_bytes` without the lines adb writes when it starts its server on the way ("* daemon not
// running; starting now at tcp:{port}", "* daemon started successfully"): they say nothing about
// the command and would otherwise reach user-facing texts, capture statuses and the log.
std::string without_server_start_lines(std::string_view stderr_bytes);

}  // namespace corvane::adb
