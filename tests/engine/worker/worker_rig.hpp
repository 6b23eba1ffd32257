#pragma once
// Doubles for the worker tests: a body whose jobs can be held on a gate, a starter that holds the
// thread back until released and notes when its body returned, and a sink that counts panics.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/health_sink.hpp"
#include "common/thread_starter.hpp"

namespace corvane::test {

class CountingSink final : public common::HealthSink {
public:
    void record_panic_caught() override { ++panics; }
    std::atomic<int> panics{0};
};

// Jobs are ints: the body answers job × 10, throws "boom" for a negative job, and waits at its
// start for a held job until that job is released.
class GatedBody {
public:
    int run(int job) {
        std::unique_lock lock(mutex_);
        started_.push_back(job);
        changed_.notify_all();
        changed_.wait(lock, [&] { return held_.count(job) == 0 || released_.count(job) > 0; });
        if (job < 0)
            throw std::runtime_error("boom");
        return job * 10;
    }

    void hold(int job) {
        std::lock_guard lock(mutex_);
        held_.insert(job);
    }
    void release(int job) {
        std::lock_guard lock(mutex_);
        released_.insert(job);
        changed_.notify_all();
    }
    void wait_started(int job) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
            for (const int seen : started_)
                if (seen == job)
                    return true;
            return false;
        });
    }
    std::vector<int> started() const {
        std::lock_guard lock(mutex_);
        return started_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> started_;
    std::set<int> held_;
    std::set<int> released_;
};

// Starts real threads that wait for release() before running their body, and notes when a body
// has returned.
class HeldStarter {
public:
    common::ThreadStarter starter() {
        auto go = go_future_;
        auto ended = ended_;
        return [go, ended](std::function<void()> body) -> common::Result<std::thread> {
            return std::thread([go, ended, body = std::move(body)] {
                go.wait();
                body();
                ended->store(true);
            });
        };
    }
    // Lets the threads run; later calls do nothing.
    void release() {
        std::call_once(released_, [&] { go_.set_value(); });
    }
    bool ended() const { return ended_->load(); }
    void wait_ended() const {
        while (!ended_->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    std::once_flag released_;
    std::promise<void> go_;
    std::shared_future<void> go_future_ = go_.get_future().share();
    std::shared_ptr<std::atomic<bool>> ended_ = std::make_shared<std::atomic<bool>>(false);
};

// Polls `done` until it holds (the waits are for other threads' progress, never timed).
inline void wait_until(const std::function<bool()>& done) {
    while (!done())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace corvane::test
