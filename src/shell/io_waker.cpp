/*
 * Queues tasks from other threads and runs them in batches on the thread that runs the io_context.
 * post() appends under the mutex and writes a byte into the pipe when no signal is pending; the
 * handler armed by wait_next() empties the pipe, swaps the queue out and runs it. A waker does
 * nothing until start(), and close() ends its tie to the io_context.
 */
#include "shell/io_waker.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace corvane::shell {

common::Result<std::shared_ptr<IoWaker>> IoWaker::open(boost::asio::io_context& io) {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return common::fail(
            fmt::format("Cannot make the IPC thread's wake signal: {}", std::strerror(errno)));
    return std::shared_ptr<IoWaker>(new IoWaker(io, ends[1], ends[0]));
}

IoWaker::IoWaker(boost::asio::io_context& io, int write_end, int read_end)
    : write_end_(write_end),
      signal_(std::make_unique<boost::asio::posix::stream_descriptor>(io, read_end)) {}

IoWaker::~IoWaker() {
    ::close(write_end_);
    if (released_read_end_ >= 0)
        ::close(released_read_end_);
}

void IoWaker::start() {
    // Not done in the constructor, because wait_next() calls shared_from_this(), which needs a
    // shared_ptr that already owns the object.
    wait_next();
}

void IoWaker::post(std::function<void()> task) {
    bool signal = false;
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return;
        tasks_.push_back(std::move(task));
        // Three posts before the io thread wakes write one byte: the first finds signalled_ false,
        // the other two join its batch.
        signal = !signalled_;
        signalled_ = true;
    }
    if (signal) {
        const char one = 1;
        [[maybe_unused]] auto written = ::write(write_end_, &one, 1);
    }
}

void IoWaker::close() {
    // Outlives the locked block, so dropped tasks are destroyed after unlocking; one whose
    // destruction posts would otherwise lock mutex_ twice.
    std::vector<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped.swap(tasks_);
    }
    // release() hands the descriptor back still open, where reset() alone would close it.
    if (signal_)
        released_read_end_ = signal_->release();
    signal_.reset();
}

void IoWaker::wait_next() {
    signal_->async_wait(boost::asio::posix::stream_descriptor::wait_read,
                        [self = shared_from_this()](boost::system::error_code error) {
                            if (error || !self->signal_)
                                return;
                            // The wait is armed again before the tasks are taken: the
                            // descriptor is edge-triggered, and a signal written while no wait
                            // is armed would otherwise be missed.
                            self->wait_next();
                            // One byte per signal; a byte left by a spurious wake goes too.
                            char bytes[16];
                            // Read before signalled_ is cleared: the other way round, this could
                            // swallow a new post's byte and leave its task queued with no wake.
                            [[maybe_unused]] auto read =
                                ::read(self->signal_->native_handle(), bytes, sizeof bytes);
                            std::vector<std::function<void()>> tasks;
                            {
                                std::lock_guard lock(self->mutex_);
                                tasks.swap(self->tasks_);
                                self->signalled_ = false;
                            }
                            for (auto& task : tasks)
                                task();
                        });
}

}  // namespace corvane::shell
