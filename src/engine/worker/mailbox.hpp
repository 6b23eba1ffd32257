#pragma once
// The one-slot mailbox between the engine loop and one worker thread: at most one job waiting for
// the worker and at most one outcome waiting for the loop. A newer job replaces a waiting one (the
// replaced one counts as coalesced) and a newer outcome replaces an unread one, so a slow worker
// always works on the newest frame and nothing queues up.

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "common/clock.hpp"
#include "common/result.hpp"
#include "engine/worker/worker_stats.hpp"

namespace corvane::engine::worker {

// What a worker finished: its result, or the error text of a job that failed.
template <class Res>
using WorkerOutcome = common::Result<Res>;

template <class Job, class Res>
class WorkerMailbox {
public:
    // The clock times the jobs.
    explicit WorkerMailbox(std::shared_ptr<common::Clock> clock) : clock_(std::move(clock)) {}
    WorkerMailbox(const WorkerMailbox&) = delete;
    WorkerMailbox& operator=(const WorkerMailbox&) = delete;

    // Loop side. A closed mailbox drops the job without counting it.
    void post(Job job) {
        {
            std::lock_guard lock(mutex_);
            if (closed_)
                return;
            if (pending_.has_value())
                ++stats_.coalesced;
            pending_.emplace(std::move(job));
        }
        wake_.notify_one();
    }

    // Loop side: the unread outcome, leaving the slot empty.
    std::optional<WorkerOutcome<Res>> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(latest_, std::nullopt);
    }

    WorkerStats stats() const {
        std::lock_guard lock(mutex_);
        return stats_;
    }

    // Loop side: no more jobs; a job still waiting is dropped unprocessed.
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            pending_.reset();
        }
        wake_.notify_one();
    }

    bool closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }

    // Worker side: waits for a job; none once the mailbox is closed, even with a job waiting.
    std::optional<Job> next() {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return closed_ || pending_.has_value(); });
        if (closed_)
            return std::nullopt;
        return std::exchange(pending_, std::nullopt);
    }

    // Worker side without waiting: the waiting job, if any (none once closed).
    std::optional<Job> try_next() {
        std::lock_guard lock(mutex_);
        if (closed_)
            return std::nullopt;
        return std::exchange(pending_, std::nullopt);
    }

    // Worker side: counts the job taken at `taken_at` and stores its outcome over an unread one.
    // True when the worker must end (the job failed; the mailbox is then closed).
    bool publish(WorkerOutcome<Res> outcome, common::MonoTime taken_at) {
        std::lock_guard lock(mutex_);
        const std::chrono::duration<double, std::milli> elapsed = clock_->now_mono() - taken_at;
        ++stats_.calls;
        stats_.last_ms = elapsed.count();
        if (std::isnan(stats_.max_ms) || stats_.last_ms > stats_.max_ms)
            stats_.max_ms = stats_.last_ms;
        const bool failed = !outcome.has_value();
        latest_.emplace(std::move(outcome));
        if (failed) {
            closed_ = true;
            pending_.reset();
        }
        return failed;
    }

    const std::shared_ptr<common::Clock>& clock() const { return clock_; }

private:
    // Held only to move a job or an outcome, read or count the statistics, or close; nothing
    // under it can fail, so a plain mutex serves (the condition variable needs one).
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Job> pending_;
    std::optional<WorkerOutcome<Res>> latest_;
    WorkerStats stats_;
    bool closed_ = false;
    std::shared_ptr<common::Clock> clock_;
};

// The worker side of the protocol, as every body's cycle runs it.
template <class Job, class Res>
std::optional<Job> next_job(WorkerMailbox<Job, Res>& mailbox) {
    return mailbox.next();
}

template <class Job, class Res>
bool publish_outcome(WorkerMailbox<Job, Res>& mailbox, WorkerOutcome<Res> outcome,
                     common::MonoTime taken_at) {
    return mailbox.publish(std::move(outcome), taken_at);
}

}  // namespace corvane::engine::worker
