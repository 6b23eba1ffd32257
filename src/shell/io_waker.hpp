#pragma once
// Work handed to "ipc-io" from other threads: the writes that replies, events and channel
// messages start. A post to the io_context signals a sleeping io thread while holding the
// context's own lock, so the woken thread first blocks on that lock and needs a second wake-up.
// Here the signal, an eventfd the io thread waits on, is written with no lock held.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include "common/result.hpp"

namespace corvane::shell {

class IoWaker : public std::enable_shared_from_this<IoWaker> {
public:
    static common::Result<std::shared_ptr<IoWaker>> open(boost::asio::io_context& io);

    // Starts waiting for posts; before the io thread runs, or on it.
    void start();

    // Runs `task` on the io thread after the tasks posted before it; from any thread.
    void post(std::function<void()> task);

private:
    IoWaker(boost::asio::io_context& io, int descriptor);

    void wait_next();

    boost::asio::posix::stream_descriptor signal_;
    std::mutex mutex_;  // guards the fields below
    std::vector<std::function<void()>> tasks_;
    bool signalled_ = false;  // a signal is written and its tasks not yet taken
};

}  // namespace corvane::shell
