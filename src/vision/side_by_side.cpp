#include "vision/side_by_side.hpp"

#include <algorithm>
#include <exception>

#include "common/work_pool.hpp"

namespace corvane::vision {

void side_by_side(std::size_t count, std::size_t threads,
                  const std::function<void(std::size_t)>& job) {
    common::run_side_by_side(count, threads, [&](std::size_t i) {
        try {
            job(i);
        } catch (const std::exception&) {
        }
    });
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
    // No more takers than jobs at the start: one taken for nothing costs its wake-up at the end,
    // and the jobs added later are the parts of a few of those queued. A taker the pool starts
    // late finds the queue empty and nothing running, and ends at once.
    const std::size_t takers = std::max<std::size_t>(std::min(threads, queued), 1);
    common::run_side_by_side(takers, takers, [this](std::size_t) { work(); });
}

}  // namespace corvane::vision
