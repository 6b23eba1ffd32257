/*
 * Serves a child's pipes on detached threads, so a child that fills one pipe is drained while
 * another pipe is still busy. start_reader and start_writer move the descriptor and the byte loop
 * into start_detached, which returns a future for the outcome. The threads keep no reference to
 * the caller's data, so a caller may give up on a future and return.
 */
#include "process/pipe_threads.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>

namespace corvane::process {

namespace {

// Negative means off. With 2 stored, two starts pass (2 to 1, 1 to 0); the third sees 0, leaves -1
// behind and throws, so the hook fails one start and is then off.
std::atomic<int> starts_before_failure{-1};

// Throws like std::thread does when the system cannot start another thread.
void check_thread_start_hook() {
    int remaining = starts_before_failure.load();
    while (remaining >= 0) {
        // A failed exchange reloads `remaining`, so starts racing on several threads each use up a
        // count of their own.
        if (starts_before_failure.compare_exchange_weak(remaining, remaining - 1)) {
            if (remaining == 0)
                throw std::system_error(EAGAIN, std::generic_category());
            return;
        }
    }
}

template <class Report, class Body>
common::Result<std::future<Report>> start_detached(Body body) {
    std::promise<Report> promise;
    // Taken before the promise moves into the thread; afterwards there is no promise here to ask.
    auto future = promise.get_future();
    try {
        check_thread_start_hook();
        std::thread([promise = std::move(promise), body = std::move(body)]() mutable {
            // A failure inside (out of memory) leaves the promise unset; the caller reads that as
            // a missing report.
            try {
                promise.set_value(body());
            } catch (...) {
            }
        }).detach();
    } catch (const std::system_error& error) {
        return common::fail(error.code().message());
    }
    return future;
}

ReadReport read_all(UniqueFd fd) {
    std::string bytes;
    char buffer[64 * 1024];
    while (true) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return common::unexpected(os_error(errno));
        }
        // Zero means every write end is closed, including copies that the child's own children
        // hold.
        if (got == 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
        if (bytes.size() > max_output_bytes) {
            // Closing our end makes the child's further writes fail instead of filling memory.
            fd.reset();
            return common::unexpected(output_limit_error());
        }
    }
}

WriteReport write_all(UniqueFd fd, const std::string& input) {
    std::size_t written = 0;
    while (written < input.size()) {
        const ssize_t put = ::write(fd.get(), input.data() + written, input.size() - written);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return common::unexpected(os_error(errno));
        }
        if (put == 0)
            return common::unexpected(
                ProcessError{ProcessErrorKind::os, "failed to write whole buffer"});
        written += static_cast<std::size_t>(put);
    }
    // Empty input skips the loop and comes straight here, so the child sees end of input at once.
    fd.reset();
    return {};
}

}  // namespace

common::Result<std::future<ReadReport>> start_reader(UniqueFd fd) {
    return start_detached<ReadReport>(
        [fd = std::move(fd)]() mutable { return read_all(std::move(fd)); });
}

common::Result<std::future<WriteReport>> start_writer(UniqueFd fd, std::string input) {
    return start_detached<WriteReport>([fd = std::move(fd), input = std::move(input)]() mutable {
        return write_all(std::move(fd), input);
    });
}

namespace testing {
void fail_pipe_thread_start(int successful_starts) {
    starts_before_failure.store(successful_starts);
}
}  // namespace testing

}  // namespace corvane::process
