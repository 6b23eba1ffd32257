#pragma once
// Starting a child with piped standard streams in a process group of its own, asking whether it
// has exited without reaping it, and killing and reaping its group.

#include <sys/types.h>

#include <cstdint>
#include <optional>

#include "common/result.hpp"
#include "process/command.hpp"
#include "process/process_error.hpp"
#include "process/unique_fd.hpp"

namespace corvane::process {

struct SpawnedChild {
    pid_t pid = -1;
    UniqueFd stdin_fd;  // our end of the child's stdin; invalid when the child got /dev/null
    UniqueFd stdout_fd;
    UniqueFd stderr_fd;
};

// Starts the child with exactly descriptors 0, 1 and 2, stdin a pipe (with_input) or /dev/null,
// an empty signal mask, SIGPIPE at its default action, and its own process group (its pid).
common::Result<SpawnedChild, ProcessError> spawn_child(const Command& command, bool with_input);

struct SpawnOptions {
    bool with_input = false;      // stdin a pipe, else /dev/null
    bool discard_stdout = false;  // stdout to /dev/null (stdout_fd stays invalid), else a pipe
    bool discard_stderr = false;  // stderr to /dev/null (stderr_fd stays invalid), else a pipe
};
common::Result<SpawnedChild, ProcessError> spawn_child(const Command& command,
                                                       const SpawnOptions& options);

// Whether the child has exited, without reaping it (so its pid and group id stay taken): its exit
// code, 128 + the signal number when a signal ended it, or none while it runs.
common::Result<std::optional<std::uint32_t>, ProcessError> query_exit(pid_t pid);

// SIGKILL to the child's whole group (the child and anything it started), failures ignored.
void kill_group(pid_t pid);

// Waits for the child and releases its pid; failures ignored.
void reap(pid_t pid);

}  // namespace corvane::process
