/*
 * Starts a child in its own process group with its standard streams on pipes or /dev/null, then
 * lets the caller watch, kill and reap it. spawn_child prepares pipes, file actions, attributes,
 * arguments and environment in this process, and a single posix_spawnp call uses them all. The
 * returned pid is also the group id that kill_group needs. query_exit leaves an ended child
 * unreaped, so the pid stays reserved until reap, which has to come last.
 */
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
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return common::unexpected(os_error(errno));
    Pipe pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
    for (UniqueFd* end : {&pipe.read_end, &pipe.write_end}) {
        if (end->get() > 2)
            continue;
        // With descriptor 0 free in this process, pipe2 can return 0; the copy gets the lowest
        // free number from 3 up. The duplicate does not inherit close-on-exec, so this variant
        // sets it again.
        const int moved = ::fcntl(end->get(), F_DUPFD_CLOEXEC, 3);
        if (moved < 0)
            return common::unexpected(os_error(errno));
        end->reset(moved);
    }
    return pipe;
}

// Ties init and destroy to a scope, so early returns release the actions too. Copying is off
// because two owners would destroy the same object.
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

// Owns the spawn attributes in the same way, for the same reason.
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

// This process's environment with the command's entries put in place of (or beside) its own.
std::vector<std::string> child_environment(const std::vector<std::string>& overrides) {
    std::vector<std::string> entries;
    // An entry without '=' counts as a name in full. Whole names are compared, so an override
    // "LANG=C" drops "LANG=de_DE" but keeps "LANGUAGE=de".
    auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text(*entry);
        const std::string name = name_of(text);
        bool replaced = false;
        for (const auto& override_entry : overrides)
            replaced = replaced || name_of(override_entry) == name;
        if (!replaced)
            entries.push_back(std::move(text));
    }
    entries.insert(entries.end(), overrides.begin(), overrides.end());
    return entries;
}

}  // namespace

common::Result<SpawnedChild, ProcessError> spawn_child(const Command& command, bool with_input) {
    SpawnOptions options;
    options.with_input = with_input;
    return spawn_child(command, options);
}

common::Result<SpawnedChild, ProcessError> spawn_child(const Command& command,
                                                       const SpawnOptions& options) {
    const bool with_input = options.with_input;
    // An empty optional later selects /dev/null for that stream. When a later pipe fails, the ones
    // already made are released on return.
    std::optional<Pipe> input_pipe;
    if (with_input) {
        auto made = make_pipe();
        if (!made)
            return common::unexpected(made.error());
        input_pipe = std::move(*made);
    }
    std::optional<Pipe> output_pipe;
    if (!options.discard_stdout) {
        auto made = make_pipe();
        if (!made)
            return common::unexpected(made.error());
        output_pipe = std::move(*made);
    }
    std::optional<Pipe> error_pipe;
    if (!options.discard_stderr) {
        auto made = make_pipe();
        if (!made)
            return common::unexpected(made.error());
        error_pipe = std::move(*made);
    }

    // The child runs these actions in the order they are added, so the pipe ends must be copied to
    // 0, 1 and 2 before everything from 3 up is closed. dup2 clears close-on-exec on its target,
    // which is why the copies survive exec.
    FileActions actions;
    int status = 0;
    if (input_pipe) {
        status = ::posix_spawn_file_actions_adddup2(actions.get(), input_pipe->read_end.get(), 0);
    } else {
        status = ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    }
    if (status == 0) {
        status =
            output_pipe
                ? ::posix_spawn_file_actions_adddup2(actions.get(), output_pipe->write_end.get(), 1)
                : ::posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
    }
    if (status == 0) {
        status =
            error_pipe
                ? ::posix_spawn_file_actions_adddup2(actions.get(), error_pipe->write_end.get(), 2)
                : ::posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
    }
    // The folder changes before exec, so a relative program path containing a slash is resolved
    // from the new folder.
    if (status == 0 && command.working_dir) {
        status =
            ::posix_spawn_file_actions_addchdir_np(actions.get(), command.working_dir->c_str());
    }
    // Belt and braces beside O_CLOEXEC: descriptors opened elsewhere without it stay out too.
    if (status == 0)
        status = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
    // The posix_spawn family returns the error number instead of setting errno, so `status` itself
    // is turned into text.
    if (status != 0)
        return common::unexpected(os_error(status));

    SpawnAttributes attributes;
    // Our own SIGPIPE is ignored, and an ignored signal survives exec: give the child the default.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t empty_mask;
    sigemptyset(&empty_mask);
    // Without these flags the values set below are ignored. Group 0 means a new group whose id is
    // the child's pid, and the empty mask keeps signals blocked in the calling thread from staying
    // blocked in the child.
    status = ::posix_spawnattr_setflags(
        attributes.get(), POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (status == 0)
        status = ::posix_spawnattr_setpgroup(attributes.get(), 0);
    if (status == 0)
        status = ::posix_spawnattr_setsigmask(attributes.get(), &empty_mask);
    if (status == 0)
        status = ::posix_spawnattr_setsigdefault(attributes.get(), &defaults);
    if (status != 0)
        return common::unexpected(os_error(status));

    std::vector<char*> argv;
    // Two extra slots hold the program name and the closing null pointer.
    argv.reserve(command.args.size() + 2);
    argv.push_back(const_cast<char*>(command.program.c_str()));
    for (const auto& arg : command.args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // envp points into these strings, so both live until the spawn call. With no overrides envp
    // stays empty and the child gets environ unchanged.
    std::vector<std::string> env_entries;
    std::vector<char*> envp;
    if (!command.env.empty()) {
        env_entries = child_environment(command.env);
        for (auto& entry : env_entries)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
    }

    pid_t pid = -1;
    status = ::posix_spawnp(&pid, command.program.c_str(), actions.get(), attributes.get(),
                            argv.data(), envp.empty() ? environ : envp.data());
    if (status != 0)
        return common::unexpected(os_error(status));

    // The child's ends close here as the pipes go out of scope; we keep ours.
    SpawnedChild child;
    // Our copies of the child's ends must not outlive this call: a write end kept open here would
    // stop the reader of that output from ever seeing end of file.
    child.pid = pid;
    if (input_pipe)
        child.stdin_fd = std::move(input_pipe->write_end);
    if (output_pipe)
        child.stdout_fd = std::move(output_pipe->read_end);
    if (error_pipe)
        child.stderr_fd = std::move(error_pipe->read_end);
    return child;
}

common::Result<std::optional<std::uint32_t>, ProcessError> query_exit(pid_t pid) {
    siginfo_t info{};
    int status;
    do {
        // WNOHANG makes this a poll, and WNOWAIT leaves the ended child waitable, so repeated
        // calls give the same answer and the pid cannot be reused yet.
        status = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (status != 0 && errno == EINTR);
    if (status != 0)
        return common::unexpected(os_error(errno));
    // waitid also succeeds when the child is still running; the pid left at zero tells that case
    // apart.
    if (info.si_pid == 0)
        return std::optional<std::uint32_t>();
    // For a normal exit si_status is the exit code; otherwise it is the signal number, so SIGKILL
    // (9) gives 137.
    if (info.si_code == CLD_EXITED)
        return std::optional<std::uint32_t>(static_cast<std::uint32_t>(info.si_status));
    // Killed or dumped: the shell's convention, so a signal never reads as success.
    return std::optional<std::uint32_t>(128u + static_cast<std::uint32_t>(info.si_status));
}

// Reaches the child's descendants too, unless they moved to another group. Call it before reap,
// since afterwards the id may belong to an unrelated group.
void kill_group(pid_t pid) {
    ::killpg(pid, SIGKILL);
}

// Blocks until the child has ended, so a running child has to be killed first. An interrupted wait
// is repeated; any other error ends the loop.
void reap(pid_t pid) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace corvane::process
