#pragma once
// Work handed to "ipc-io" from other threads: the writes that replies, events and channel
// messages start. A post to the io_context signals a sleeping io thread while holding the
// context's own lock, so the woken thread first blocks on that lock and needs a second wake-up.
// Here the signal, a byte into a pipe the io thread waits on, is written with no lock held. A pipe
// rather than an eventfd: its write wakes the reader as a hand-off (the writer is about to wait),
// so on a busy machine the io thread may run on the writer's core at once instead of waiting for
// a free one.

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
    ~IoWaker();

    // Starts waiting for posts; before the io thread runs, or on it.
    void start();

    // Runs `task` on the io thread after the tasks posted before it; from any thread. Once
    // closed, the task is dropped.
    void post(std::function<void()> task);

    // Drops the tasks not run and every later one, and lets go of the io_context. Called once the
    // io thread has ended and before the io_context goes: a connection a worker thread still
    // holds may post (or be destroyed) after that.
    void close();

private:
    IoWaker(boost::asio::io_context& io, int write_end, int read_end);

    void wait_next();

    const int write_end_;  // the pipe's end posts write to
    std::unique_ptr<boost::asio::posix::stream_descriptor>
        signal_;  // its read end, which the io thread waits on
    // The read end once close() let go of the io_context. Open until the destructor: a post that
    // races close() then writes into it rather than raising SIGPIPE.
    int released_read_end_ = -1;
    std::mutex mutex_;  // guards the fields below
    std::vector<std::function<void()>> tasks_;
    bool signalled_ = false;  // a signal is written and its tasks not yet taken
    bool closed_ = false;
};

}  // namespace corvane::shell
