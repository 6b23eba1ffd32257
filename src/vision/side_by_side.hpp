#pragma once
// Runs the jobs of one step of the matcher on up to a budget of the process's pool of threads.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace corvane::vision {

// job(0) .. job(count - 1), up to `threads` at a time, the calling thread being one of them; with
// fewer threads of the pool free, those taking part share the jobs. A job that throws a
// std::exception is passed over: the work is done ahead, and its result is made when it is asked
// for.
void side_by_side(std::size_t count, std::size_t threads,
                  const std::function<void(std::size_t)>& job);

// Jobs that may add jobs: run() takes them in the order they were added until none is left and
// none is running, so that work found by one job starts on whichever thread is free instead of
// after a round of its own. It runs them on up to `threads` threads of the pool (the calling thread
// being one) but on no more than the jobs queued when it starts. A job that throws a std::exception
// is passed over, as for side_by_side.
class JobQueue {
public:
    // From any thread, a running job's too.
    void add(std::function<void()> job);
    void run(std::size_t threads);

private:
    void work();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    std::size_t running_ = 0;
};

}  // namespace corvane::vision
