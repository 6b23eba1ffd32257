#include "shell/io_waker.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

namespace corvane::shell {

common::Result<std::shared_ptr<IoWaker>> IoWaker::open(boost::asio::io_context& io) {
    const int descriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (descriptor < 0)
        return common::fail(
            fmt::format("Cannot make the IPC thread's wake signal: {}", std::strerror(errno)));
    return std::shared_ptr<IoWaker>(new IoWaker(io, descriptor));
}

IoWaker::IoWaker(boost::asio::io_context& io, int descriptor) : signal_(io, descriptor) {}

void IoWaker::start() {
    wait_next();
}

void IoWaker::post(std::function<void()> task) {
    bool signal = false;
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        signal = !signalled_;
        signalled_ = true;
    }
    if (signal) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(signal_.native_handle(), &one, sizeof one);
    }
}

void IoWaker::wait_next() {
    signal_.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                       [self = shared_from_this()](boost::system::error_code error) {
                           if (error)
                               return;
                           // The wait is armed again before the tasks are taken: the
                           // descriptor is edge-triggered, and a signal written while no wait
                           // is armed would otherwise be missed.
                           self->wait_next();
                           std::uint64_t count = 0;
                           [[maybe_unused]] auto read =
                               ::read(self->signal_.native_handle(), &count, sizeof count);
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
