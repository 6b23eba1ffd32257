#include "process/run_with_timeout.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "process/pipe_threads.hpp"
#include "process/spawn.hpp"

namespace corvane::process {

namespace {

using Clock = std::chrono::steady_clock;
// Without an exit descriptor the exit is polled at this interval.
constexpr auto poll_interval = std::chrono::milliseconds(10);
// The longest single wait on the exit descriptor; the loop asks for the exit again after it.
constexpr auto longest_exit_wait = std::chrono::milliseconds(100);

// A descriptor that becomes readable when the child exits (a pidfd), so the exit is noticed at
// once; invalid where the kernel has none. It does not reap the child.
UniqueFd open_exit_notice(pid_t pid) {
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0)
        return UniqueFd(static_cast<int>(fd));
#endif
    (void)pid;
    return UniqueFd();
}

// Returns when the child may have exited, or at `until` at the latest.
void wait_for_exit_notice(const UniqueFd& notice, Clock::time_point until) {
    const auto left = until - Clock::now();
    if (left <= Clock::duration::zero())
        return;
    if (!notice.valid()) {
        std::this_thread::sleep_for(std::min<Clock::duration>(poll_interval, left));
        return;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
        std::min<Clock::duration>(longest_exit_wait, left));
    pollfd exit_notice{notice.get(), POLLIN, 0};
    // EINTR or an error: the caller asks for the exit again.
    (void)::poll(&exit_notice, 1, static_cast<int>(wait.count()));
}

// Waits for a pipe thread's report until the deadline. A thread that ended without reporting
// counts as missing, like one that is still running.
template <class Report>
std::optional<Report> wait_for_report(std::future<Report>& future, Clock::time_point deadline) {
    if (future.wait_until(deadline) != std::future_status::ready)
        return std::nullopt;
    try {
        return future.get();
    } catch (const std::future_error&) {
        return std::nullopt;
    }
}

ProcessError thread_start_error(const std::string& text) {
    return ProcessError{ProcessErrorKind::other, "Could not start a pipe thread: " + text};
}

}  // namespace

void ignore_sigpipe() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

common::Result<ProcessOutput, ProcessError> run_with_timeout(const Command& command,
                                                             std::optional<std::string> input,
                                                             common::Duration limit) {
    // The time spent starting the child counts against the limit.
    const auto started = Clock::now();
    limit = std::max(limit, common::Duration::zero());
    const auto deadline =
        limit >= Clock::time_point::max() - started ? Clock::time_point::max() : started + limit;
    ignore_sigpipe();

    auto spawned = spawn_child(command, input.has_value());
    if (!spawned)
        return common::unexpected(spawned.error());
    SpawnedChild child = std::move(*spawned);
    const UniqueFd exit_notice = open_exit_notice(child.pid);

    // From here on every path reaps the child before it returns.
    const auto abandon = [&](ProcessError error) -> common::Result<ProcessOutput, ProcessError> {
        kill_group(child.pid);
        reap(child.pid);
        return common::unexpected(std::move(error));
    };

    auto stdout_report = start_reader(std::move(child.stdout_fd));
    if (!stdout_report)
        return abandon(thread_start_error(stdout_report.error()));
    auto stderr_report = start_reader(std::move(child.stderr_fd));
    if (!stderr_report)
        return abandon(thread_start_error(stderr_report.error()));
    std::optional<std::future<WriteReport>> write_report;
    if (input) {
        auto started = start_writer(std::move(child.stdin_fd), std::move(*input));
        if (!started)
            return abandon(thread_start_error(started.error()));
        write_report = std::move(*started);
    }

    std::uint32_t exit_code = 0;
    while (true) {
        auto exited = query_exit(child.pid);
        if (!exited)
            return abandon(exited.error());
        if (exited->has_value()) {
            exit_code = **exited;
            break;
        }
        const auto now = Clock::now();
        if (now >= deadline)
            return abandon(timed_out_error(limit));
        wait_for_exit_notice(exit_notice, deadline);
    }

    // The child has exited but stays unreaped, so its group id cannot be reused while something
    // it started may still hold a pipe; abandon() kills that group at the deadline.
    if (write_report) {
        auto written = wait_for_report(*write_report, deadline);
        if (exit_code == 0) {
            if (!written)
                return abandon(timed_out_error(limit));
            if (!*written)
                return abandon(written->error());
        }
    }
    auto out = wait_for_report(*stdout_report, deadline);
    if (!out)
        return abandon(timed_out_error(limit));
    if (!*out)
        return abandon(out->error());
    auto err = wait_for_report(*stderr_report, deadline);
    if (!err)
        return abandon(timed_out_error(limit));
    if (!*err)
        return abandon(err->error());

    reap(child.pid);
    return ProcessOutput{std::move(**out), std::move(**err), exit_code};
}

}  // namespace corvane::process
