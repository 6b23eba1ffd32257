#pragma once
// Text that reaches the device's own shell. `adb shell` joins its arguments with blanks and the
// device's /bin/sh parses the result, so an argument vector protects only this computer; every
// variable part of a device shell command goes through quote_for_device_shell. Fixed pipelines
// (such as "screencap | gzip -1") are passed as they are, on purpose.

#include <string>
#include <string_view>

namespace corvane::adb {

// A non-empty text made only of A-Z a-z 0-9 _ @ % + = : , . / - comes back unchanged; any other
// text is wrapped in single quotes, each ' written as '\''.
std::string quote_for_device_shell(std::string_view text);

}  // namespace corvane::adb
