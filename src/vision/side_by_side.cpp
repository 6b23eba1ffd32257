#include "vision/side_by_side.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace corvane::vision {

void side_by_side(std::size_t count, std::size_t threads,
                  const std::function<void(std::size_t)>& job) {
    std::atomic<std::size_t> next{0};
    const auto run = [&] {
        for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            try {
                job(i);
            } catch (const std::exception&) {
            }
        }
    };
    std::vector<std::thread> helpers;
    const std::size_t wanted = std::min(threads, count);
    for (std::size_t t = 1; t < wanted; ++t) {
        try {
            helpers.emplace_back(run);
        } catch (const std::system_error&) {
            break;
        }
    }
    run();
    for (auto& helper : helpers)
        helper.join();
}

void JobQueue::add(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    changed_.notify_one();
}

void JobQueue::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!jobs_.empty()) {
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            ++running_;
            lock.unlock();
            try {
                job();
            } catch (const std::exception&) {
            }
            job = nullptr;
            lock.lock();
            --running_;
            if (jobs_.empty() && running_ == 0)
                changed_.notify_all();
            continue;
        }
        // Nothing queued: done once nothing runs that could add more.
        if (running_ == 0)
            return;
        changed_.wait(lock);
    }
}

void JobQueue::run(std::size_t threads) {
    std::size_t queued = 0;
    {
        std::lock_guard lock(mutex_);
        queued = jobs_.size();
    }
    // No more threads than jobs at the start: a thread started for nothing costs its start and
    // its wake-up at the end, and the jobs added later are the parts of a few of those queued.
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < std::min(threads, queued); ++t) {
        try {
            helpers.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            break;  // the threads started share the jobs
        }
    }
    work();
    for (auto& helper : helpers)
        helper.join();
}

}  // namespace corvane::vision
