#pragma once
// The detached threads of one run: a reader per output pipe and a writer for the child's stdin.
// Each owns its pipe end and reports exactly once through a one-shot channel (a future); the
// caller only ever waits on the future with a bound, never joins the thread.

#include <future>
#include <string>

#include "common/result.hpp"
#include "process/process_error.hpp"
#include "process/unique_fd.hpp"

namespace corvane::process {

using ReadReport = common::Result<std::string, ProcessError>;
using WriteReport = common::Result<void, ProcessError>;

// Reads `fd` to its end, at most max_output_bytes + 1 bytes; more than max_output_bytes stops the
// read, closes the pipe and reports the output-limit error. Fails with the thread-start error text
// when the thread cannot be started (the descriptor is closed then).
common::Result<std::future<ReadReport>> start_reader(UniqueFd fd);

// Writes all of `input` to `fd`, closes it (the child sees end of input) and reports the outcome.
common::Result<std::future<WriteReport>> start_writer(UniqueFd fd, std::string input);

namespace testing {
// Makes the pipe-thread start after `successful_starts` more successful ones fail once, as if the
// system had no threads left. A negative value clears it.
void fail_pipe_thread_start(int successful_starts);
}  // namespace testing

}  // namespace corvane::process
