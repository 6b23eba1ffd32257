/*
 * Builds the runner's error values, pairing each kind with the text that callers report.
 */
#include "process/process_error.hpp"

#include <system_error>

#include <fmt/format.h>

namespace corvane::process {

std::string timeout_text(common::Duration limit) {
    const double seconds = std::chrono::duration<double>(limit).count();
    // Counting in fractional seconds keeps the part below a second: a limit of 1500 ms reads
    // "1.5s", one of 90 s reads "90.0s".
    return fmt::format("Command timed out after {:.1f}s", seconds);
}

ProcessError timed_out_error(common::Duration limit) {
    return ProcessError{ProcessErrorKind::timed_out, timeout_text(limit)};
}

ProcessError output_limit_error() {
    return ProcessError{ProcessErrorKind::other, "Command output exceeded 64 MiB"};
}

ProcessError os_error(int error_number) {
    return ProcessError{ProcessErrorKind::os, std::system_category().message(error_number)};
}

}  // namespace corvane::process
