#pragma once
// One adb command for one device, its output turned into text.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "process/command.hpp"

namespace corvane::adb {

// The result of one run_adb call.
struct AdbOutput {
    std::string stdout;    // UTF-8 (invalid sequences as U+FFFD), trimmed of Unicode white space
    std::string stderr;    // the same; or, when the command could not run, the error's text
    bool success = false;  // the command ran and exited with 0
};

// The adb program, "-s" and the checked serial (none for a blank serial), then `args` one by one.
// Fails with validate_device_serial's message. For callers that run adb themselves because they
// need its bytes or feed its stdin.
common::Result<process::Command> adb_command(std::string_view serial,
                                             std::vector<std::string> args);

// Runs adb for `serial` with `args` and a limit of `seconds`. Never fails as a call: a refused
// serial, a start error, a time-out ("Command timed out after 5.0s") all come back with success
// false and the text in stderr. Only the exit code decides success.
AdbOutput run_adb(std::string_view serial, std::vector<std::string> args, std::uint64_t seconds);

}  // namespace corvane::adb
