#pragma once
// Every external program the back-end starts with a time limit runs through run_with_timeout:
// the child's stdout and stderr are collected by reader threads, its stdin is fed by a writer
// thread (or is /dev/null), and at the deadline its whole process group is killed and reaped.

#include <cstdint>
#include <optional>
#include <string>

#include "common/clock.hpp"
#include "common/result.hpp"
#include "process/command.hpp"
#include "process/process_error.hpp"

namespace corvane::process {

// The result of a run that ended normally. The streams are bytes, not text.
struct ProcessOutput {
    std::string stdout;
    std::string stderr;
    // The exit code; 128 + the signal number when a signal ended the child.
    std::uint32_t exit_code = 0;
};

// Runs `command` with `input` on its stdin (absent: /dev/null) and kills it when it is still
// running `limit` after the call began. Blocks the calling thread; any number of calls may run at
// once. Errors: the system's text for a failed start, pipe or status query (kind os; a failed
// write only when the child exits with 0), "Command timed out after {}s" (kind timed_out, also
// when the child exited but something it started still holds its output open),
// "Command output exceeded 64 MiB" and "Could not start a pipe thread: {}" (kind other).
common::Result<ProcessOutput, ProcessError> run_with_timeout(const Command& command,
                                                             std::optional<std::string> input,
                                                             common::Duration limit);

// Ignores SIGPIPE for the whole process, so a write to a pipe whose reader is gone fails with
// EPIPE instead of ending the program. Start-up calls it; run_with_timeout does it on first use.
void ignore_sigpipe();

}  // namespace corvane::process
