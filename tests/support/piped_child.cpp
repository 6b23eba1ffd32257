/*
 * Starts a child with posix_spawn, its standard input and output joined to two pipes, and keeps
 * the parent's ends for raw reads and writes. The timed reads turn their deadline into a fixed end
 * time, so interrupted or partial reads do not extend the wait. A descriptor of -1 means closed,
 * and a stored exit code means the child has been reaped; the destructor relies on both to release
 * just what is left.
 */
#include "support/piped_child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace corvane::test {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as "wait for ever".
int remaining_ms(Clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// The posix_spawn family returns the error number instead of setting errno, hence
// strerror(result).
void check(int result, const char* what) {
    if (result != 0)
        throw std::runtime_error(std::string(what) + ": " + std::strerror(result));
}

}  // namespace

PipedChild::PipedChild(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const PipedChildOptions& options) {
    // The test process must survive writing to a child that has gone.
    ::signal(SIGPIPE, SIG_IGN);
    int in_pipe[2];
    int out_pipe[2];
    // Close-on-exec keeps the pipe ends themselves out of the child; the dup2 copies below lose
    // the flag and survive. If the child inherited in_pipe[1], it would hold its own stdin open
    // and never see end of file.
    if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // Closed before the spawn, so even the child's first write meets a pipe without a reader. With
    // -1 stored, poll ignores the entry and later reads simply run out their deadline.
    if (options.stdout_unread) {
        ::close(out_pipe[0]);
        out_pipe[0] = -1;
    }
    posix_spawn_file_actions_t actions;
    check(posix_spawn_file_actions_init(&actions), "file actions");
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    const std::string err_path = options.stderr_file ? options.stderr_file->string() : "/dev/null";
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the order added, so a relative stderr_file is opened from the test's
    // directory, before this change.
    if (options.working_dir) {
        posix_spawn_file_actions_addchdir_np(&actions, options.working_dir->c_str());
    }

    // Keyed by name, so an extra entry replaces the inherited one: PATH=/x overwrites
    // PATH=/usr/bin instead of appearing beside it.
    std::map<std::string, std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text(*entry);
        const auto eq = text.find('=');
        env[text.substr(0, eq)] = text;
    }
    for (const auto& entry : options.extra_env)
        env[entry.substr(0, entry.find('='))] = entry;
    std::vector<std::string> env_texts;
    for (auto& [name, text] : env)
        env_texts.push_back(text);
    // Pointers are taken only once env_texts is complete, since growing the vector could move the
    // strings. The same holds for argv_texts.
    std::vector<char*> envp;
    for (auto& text : env_texts)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    // The arguments are passed as they stand, so the first entry of args becomes the child's
    // argv[0].
    std::vector<std::string> argv_texts = args;
    std::vector<char*> argv;
    for (auto& text : argv_texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    const int spawned =
        posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    // The child has its own copies by now. If the parent kept out_pipe[1], reading the child's
    // output would never reach end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    stdin_fd_ = in_pipe[1];
    stdout_fd_ = out_pipe[0];
    // A throwing constructor does not run the destructor, so the pipes are closed here first.
    if (spawned != 0) {
        close_stdin();
        close_stdout();
        pid_ = -1;
        check(spawned, "posix_spawn");
    }
}

PipedChild::~PipedChild() {
    close_stdin();
    close_stdout();
    // A child already reaped is skipped, because its pid may belong to another process by now.
    if (pid_ > 0 && !exit_code_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

// Blocks while the pipe is full and carries on after short writes. On false, some leading bytes
// may already have gone through.
bool PipedChild::write(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(stdin_fd_, bytes.data() + done, bytes.size() - done);
        if (put > 0) {
            done += static_cast<std::size_t>(put);
        } else if (put < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Collects short reads: for n = 5, chunks of 3 and 2 bytes move done to 3, then 5. Bytes read
// before a failure are dropped.
std::optional<std::string> PipedChild::read_exact(std::size_t n,
                                                  std::chrono::milliseconds deadline) {
    const auto end = Clock::now() + deadline;
    std::string out(n, '\0');
    std::size_t done = 0;
    while (done < n) {
        pollfd fd{stdout_fd_, POLLIN, 0};
        const int ready = ::poll(&fd, 1, remaining_ms(end));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        const ssize_t got = ::read(stdout_fd_, out.data() + done, n - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        done += static_cast<std::size_t>(got);
    }
    return out;
}

// End of output, a read error and a passed deadline all return what was gathered, so the caller
// cannot tell them apart.
std::string PipedChild::read_all(std::chrono::milliseconds deadline) {
    const auto end = Clock::now() + deadline;
    std::string out;
    char buffer[65536];
    for (;;) {
        pollfd fd{stdout_fd_, POLLIN, 0};
        const int ready = ::poll(&fd, 1, remaining_ms(end));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return out;
        const ssize_t got = ::read(stdout_fd_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return out;
        out.append(buffer, static_cast<std::size_t>(got));
    }
}

// End of file makes the descriptor readable with a read of 0 bytes. If a byte arrives instead, it
// is consumed and lost to later reads.
bool PipedChild::output_ended(std::chrono::milliseconds deadline) {
    pollfd fd{stdout_fd_, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(deadline.count())) <= 0)
        return false;
    char byte;
    return ::read(stdout_fd_, &byte, 1) == 0;
}

// Closing gives the child end of file on its input. The -1 makes a repeated call harmless.
void PipedChild::close_stdin() {
    if (stdin_fd_ >= 0)
        ::close(stdin_fd_);
    stdin_fd_ = -1;
}

void PipedChild::close_stdout() {
    if (stdout_fd_ >= 0)
        ::close(stdout_fd_);
    stdout_fd_ = -1;
}

// A child can be reaped only once, so the code is stored for later calls. The status is checked
// before the deadline, so a zero deadline still tries once.
std::optional<int> PipedChild::wait_exit(std::chrono::milliseconds deadline) {
    if (exit_code_)
        return exit_code_;
    const auto end = Clock::now() + deadline;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // A child killed by SIGKILL (9) reports 137.
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exit_code_;
        }
        if (done < 0 && errno != EINTR)
            return std::nullopt;
        if (Clock::now() >= end)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace corvane::test
