/*
 * Runs blocking jobs on detached threads that are started on demand and end after sitting idle too
 * long. Submitting queues a job and either wakes an idle worker or starts a new one, up to the
 * limit. The queue and counters live in a shared state under one mutex, which each worker keeps
 * alive for itself. Destruction waits until the queue is drained and the workers have left.
 */
#include "commands/blocking_pool.hpp"

#include <thread>
#include <utility>

#include "common/thread_name.hpp"

namespace corvane::commands {

struct BlockingPool::State {
    PoolLimits limits;
    mutable std::mutex mutex;
    std::condition_variable work;
    std::condition_variable ended;
    std::deque<std::function<void()>> jobs;
    std::size_t workers = 0;
    std::size_t idle = 0;
    bool stopping = false;

    void run_worker() {
        std::unique_lock lock(mutex);
        for (;;) {
            if (jobs.empty()) {
                // Stopping is looked at only once the queue is empty, so jobs already queued still
                // run.
                if (stopping)
                    break;
                ++idle;
                // The predicate decides the result, so a job queued just as the time runs out
                // still counts as a wake-up.
                const bool woken = work.wait_for(lock, limits.idle_limit,
                                                 [&] { return stopping || !jobs.empty(); });
                --idle;
                if (!woken)
                    break;
                continue;
            }
            auto job = std::move(jobs.front());
            jobs.pop_front();
            lock.unlock();
            job();
            // Destroys the job's captures while unlocked; a destructor among them that used the
            // pool would otherwise block on the held mutex.
            job = nullptr;
            lock.lock();
        }
        --workers;
        ended.notify_all();
    }
};

BlockingPool::BlockingPool(PoolLimits limits, common::ThreadStarter starter)
    : state_(std::make_shared<State>()), starter_(std::move(starter)) {
    state_->limits = limits;
}

BlockingPool::~BlockingPool() {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->work.notify_all();
    // A job must not destroy its own pool: its worker would be waiting for itself to leave.
    state_->ended.wait(lock, [&] { return state_->workers == 0; });
}

common::Result<void> BlockingPool::submit(std::function<void()> job) {
    std::unique_lock lock(state_->mutex);
    // Idle workers not yet claimed by earlier queued jobs.
    const bool needs_worker = state_->idle <= state_->jobs.size();
    // The need was worked out before this push. With two idle workers and one job queued, one
    // worker is still free; with one idle and one queued, a new worker is wanted.
    state_->jobs.push_back(std::move(job));
    if (!needs_worker || state_->workers >= state_->limits.max_workers) {
        state_->work.notify_one();
        return {};
    }
    // Counted before the start, so the destructor also waits for a thread that has not yet run.
    ++state_->workers;
    // Started under the lock: the new worker waits for it, and the job stays the last one queued
    // until the start is known.
    auto started = starter_([state = state_] {
        common::set_current_thread_name("command-task");
        state->run_worker();
    });
    if (started) {
        started->detach();
        return {};
    }
    --state_->workers;
    if (state_->workers > 0) {
        // Another worker takes it in turn.
        state_->work.notify_one();
        return {};
    }
    // With no worker left nobody would run the job, so it is taken back and the caller gets the
    // start error.
    state_->jobs.pop_back();
    state_->ended.notify_all();
    return common::fail(std::move(started).error());
}

std::size_t BlockingPool::workers() const {
    std::lock_guard lock(state_->mutex);
    return state_->workers;
}

BlockingPool& command_pool() {
    // Never deleted, so process exit does not wait for jobs still running.
    static auto* pool = new BlockingPool();
    return *pool;
}

}  // namespace corvane::commands
