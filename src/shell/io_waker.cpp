#include "shell/io_waker.hpp"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

namespace corvane::shell {

common::Result<std::shared_ptr<IoWaker>> IoWaker::open(boost::asio::io_context& io) {
    const int descriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const int waited = descriptor < 0 ? -1 : ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (waited < 0) {
        const int error = errno;
        if (descriptor >= 0)
            ::close(descriptor);
        return common::fail(
            fmt::format("Cannot make the IPC thread's wake signal: {}", std::strerror(error)));
    }
    return std::shared_ptr<IoWaker>(new IoWaker(io, descriptor, waited));
}

IoWaker::IoWaker(boost::asio::io_context& io, int descriptor, int waited)
    : descriptor_(descriptor),
      signal_(std::make_unique<boost::asio::posix::stream_descriptor>(io, waited)) {}

IoWaker::~IoWaker() {
    ::close(descriptor_);
}

void IoWaker::start() {
    wait_next();
}

void IoWaker::post(std::function<void()> task) {
    bool signal = false;
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return;
        tasks_.push_back(std::move(task));
        signal = !signalled_;
        signalled_ = true;
    }
    if (signal) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(descriptor_, &one, sizeof one);
    }
}

void IoWaker::close() {
    std::vector<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped.swap(tasks_);
    }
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
                            std::uint64_t count = 0;
                            [[maybe_unused]] auto read =
                                ::read(self->descriptor_, &count, sizeof count);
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
