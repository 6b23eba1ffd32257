#pragma once
// One adb command for one device, its output turned into text.
//
// The adb unit holds every adb command line the program runs; the pure readers of their output sit
// in files named for what they read (wm_size_parse, app_state_parse, ui_hierarchy_parse), apart
// from the code that runs the commands, and each record has its own file. It links no image
// library: captures leave it as raw pixels or PNG bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.hpp"
#include "common/result.hpp"
#include "process/command.hpp"
#include "process/run_with_timeout.hpp"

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

// Runs an adb command line (adb_command's, or one with adb_program()) under the process runner.
// Every adb run goes through here: a program that cannot be started is named in the error
// ("Could not run adb ({program}): {reason}"), and adb's server-start lines are taken out of
// stderr (without_server_start_lines).
common::Result<process::ProcessOutput, process::ProcessError> run_adb_command(
    const process::Command& command, std::optional<std::string> input, common::Duration limit);

// Runs adb for `serial` with `args` and a limit of `seconds`. Never fails as a call: a refused
// serial, a start error, a time-out ("Command timed out after 5.0s") all come back with success
// false and the text in stderr. Only the exit code decides success.
AdbOutput run_adb(std::string_view serial, std::vector<std::string> args, std::uint64_t seconds);
// The same under a limit finer than whole seconds.
AdbOutput run_adb(std::string_view serial, std::vector<std::string> args, common::Duration limit);

// A limit of whole seconds; a century at most, which is as good as forever and keeps the deadline
// arithmetic in range.
common::Duration seconds_limit(std::uint64_t seconds);

}  // namespace corvane::adb
