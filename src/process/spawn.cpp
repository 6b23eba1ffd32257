#include "process/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

extern char** environ;

namespace corvane::process {

namespace {

struct Pipe {
    UniqueFd read_end;
    UniqueFd write_end;
};

// A pipe whose ends are close-on-exec (so no other run's child inherits them) and above 2 (so
// the dup2 actions into 0, 1 and 2 never overwrite one another).
common::Result<Pipe, ProcessError> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return common::unexpected(os_error(errno));
    Pipe pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
    for (UniqueFd* end : {&pipe.read_end, &pipe.write_end}) {
        if (end->get() > 2) continue;
        const int moved = ::fcntl(end->get(), F_DUPFD_CLOEXEC, 3);
        if (moved < 0) return common::unexpected(os_error(errno));
        end->reset(moved);
    }
    return pipe;
}

class FileActions {
public:
    FileActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
public:
    SpawnAttributes() { ::posix_spawnattr_init(&attr_); }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attr_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &attr_; }

private:
    posix_spawnattr_t attr_;
};

}  // namespace

common::Result<SpawnedChild, ProcessError> spawn_child(const Command& command, bool with_input) {
    std::optional<Pipe> input_pipe;
    if (with_input) {
        auto made = make_pipe();
        if (!made) return common::unexpected(made.error());
        input_pipe = std::move(*made);
    }
    auto output_pipe = make_pipe();
    if (!output_pipe) return common::unexpected(output_pipe.error());
    auto error_pipe = make_pipe();
    if (!error_pipe) return common::unexpected(error_pipe.error());

    FileActions actions;
    int status = 0;
    if (input_pipe) {
        status = ::posix_spawn_file_actions_adddup2(actions.get(), input_pipe->read_end.get(), 0);
    } else {
        status = ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    }
    if (status == 0) status = ::posix_spawn_file_actions_adddup2(actions.get(), output_pipe->write_end.get(), 1);
    if (status == 0) status = ::posix_spawn_file_actions_adddup2(actions.get(), error_pipe->write_end.get(), 2);
    // Belt and braces beside O_CLOEXEC: descriptors opened elsewhere without it stay out too.
    if (status == 0) status = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
    if (status != 0) return common::unexpected(os_error(status));

    SpawnAttributes attributes;
    // Our own SIGPIPE is ignored, and an ignored signal survives exec: give the child the default.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t empty_mask;
    sigemptyset(&empty_mask);
    status = ::posix_spawnattr_setflags(
        attributes.get(), POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (status == 0) status = ::posix_spawnattr_setpgroup(attributes.get(), 0);
    if (status == 0) status = ::posix_spawnattr_setsigmask(attributes.get(), &empty_mask);
    if (status == 0) status = ::posix_spawnattr_setsigdefault(attributes.get(), &defaults);
    if (status != 0) return common::unexpected(os_error(status));

    std::vector<char*> argv;
    argv.reserve(command.args.size() + 2);
    argv.push_back(const_cast<char*>(command.program.c_str()));
    for (const auto& arg : command.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    status = ::posix_spawnp(&pid, command.program.c_str(), actions.get(), attributes.get(), argv.data(),
                            environ);
    if (status != 0) return common::unexpected(os_error(status));

    // The child's ends close here as the pipes go out of scope; we keep ours.
    SpawnedChild child;
    child.pid = pid;
    if (input_pipe) child.stdin_fd = std::move(input_pipe->write_end);
    child.stdout_fd = std::move(output_pipe->read_end);
    child.stderr_fd = std::move(error_pipe->read_end);
    return child;
}

common::Result<std::optional<std::uint32_t>, ProcessError> query_exit(pid_t pid) {
    siginfo_t info{};
    int status;
    do {
        status = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (status != 0 && errno == EINTR);
    if (status != 0) return common::unexpected(os_error(errno));
    if (info.si_pid == 0) return std::optional<std::uint32_t>();
    if (info.si_code == CLD_EXITED) return std::optional<std::uint32_t>(static_cast<std::uint32_t>(info.si_status));
    // Killed or dumped: the shell's convention, so a signal never reads as success.
    return std::optional<std::uint32_t>(128u + static_cast<std::uint32_t>(info.si_status));
}

void kill_group(pid_t pid) { ::killpg(pid, SIGKILL); }

void reap(pid_t pid) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace corvane::process
