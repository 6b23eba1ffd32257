#pragma once
// How a child-process run can fail, and the texts of the runner's own errors.

#include <chrono>
#include <string>

#include "common/clock.hpp"

namespace corvane::process {

enum class ProcessErrorKind {
    os,         // an operating-system call failed; the text is the system's own
    timed_out,  // the deadline passed ("Command timed out after {}s")
    other,      // the output limit, a pipe thread that could not start
};

struct ProcessError {
    ProcessErrorKind kind;
    std::string text;

    bool operator==(const ProcessError&) const = default;
};

// One output stream may carry at most 64 MiB.
inline constexpr std::size_t max_output_bytes = 64u * 1024u * 1024u;

// "Command timed out after {}s" with the limit (not the elapsed time) to the nearest tenth.
std::string timeout_text(common::Duration limit);

ProcessError timed_out_error(common::Duration limit);
ProcessError output_limit_error();
// The system's text for an errno value.
ProcessError os_error(int error_number);

}  // namespace corvane::process
