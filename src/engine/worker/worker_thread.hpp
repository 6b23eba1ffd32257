#pragma once
// Starting, feeding and stopping one worker thread, and the cycle every worker body runs: take the
// newest job, do the work without the mailbox's lock, publish the outcome, end after a failure. A
// body is a job function together with its private state.
//
// The engine/worker unit (this, the one-slot mailbox, the statistics and the workers' names) sits
// on common alone: its jobs and results are its callers' types.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "common/clock.hpp"
#include "common/health_sink.hpp"
#include "common/panic_message.hpp"
#include "common/result.hpp"
#include "common/thread_starter.hpp"
#include "engine/worker/mailbox.hpp"
#include "engine/worker/worker_stats.hpp"

namespace corvane::engine::worker {

// What a worker needs besides its body; tests replace each.
struct WorkerServices {
    common::ThreadStarter starter = common::default_thread_starter();
    std::shared_ptr<common::Clock> clock = common::system_clock();
    std::shared_ptr<common::HealthSink> health = common::shared_health_sink();
};

// The loop's hold on one worker: the shared mailbox and the thread until it is joined. Leaving
// the handle stops the worker.
template <class Job, class Res>
class WorkerHandle {
public:
    using Mailbox = WorkerMailbox<Job, Res>;

    WorkerHandle(std::shared_ptr<Mailbox> mailbox, std::thread thread)
        : mailbox_(std::move(mailbox)), thread_(std::move(thread)) {}
    WorkerHandle(WorkerHandle&&) noexcept = default;
    WorkerHandle& operator=(WorkerHandle&& other) noexcept {
        if (this != &other) {
            stop();
            mailbox_ = std::move(other.mailbox_);
            thread_ = std::move(other.thread_);
        }
        return *this;
    }
    ~WorkerHandle() { stop(); }

    Mailbox& mailbox() const { return *mailbox_; }

    // Closes the mailbox and waits for the thread; a job in progress is finished and published.
    void stop() {
        if (mailbox_)
            mailbox_->close();
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::shared_ptr<Mailbox> mailbox_;
    std::thread thread_;
};

namespace detail {

// Runs the thread's entry: names the thread, then the cycle; whatever the cycle itself throws is
// caught here so that no exception reaches std::terminate. `on_escape` gets its text.
void run_named_worker(std::string_view name, const std::function<void()>& cycle,
                      const std::function<void(const std::string&)>& on_escape);

std::string start_refused(std::string_view system_text);

}  // namespace detail

// The cycle of one worker until its mailbox is closed or a job fails. An exception of the work
// becomes the job's error text and counts one caught panic.
template <class Job, class Res, class Work>
void run_worker_cycle(WorkerMailbox<Job, Res>& mailbox, Work& work, common::HealthSink& health) {
    while (std::optional<Job> job = next_job(mailbox)) {
        const common::MonoTime taken_at = mailbox.clock()->now_mono();
        std::optional<WorkerOutcome<Res>> outcome;
        try {
            outcome.emplace(work(std::move(*job)));
        } catch (...) {
            outcome.emplace(common::fail(common::panic_message(std::current_exception())));
            health.record_panic_caught();
        }
        job.reset();
        if (publish_outcome(mailbox, std::move(*outcome), taken_at))
            return;
    }
}

// Starts the thread `name` running `body` (callable as Res(Job)) over a fresh mailbox, or
// answers "Could not start recognition worker: {system text}".
template <class Job, class Res, class Body>
common::Result<WorkerHandle<Job, Res>> spawn_recognition_worker(std::string name, Body body,
                                                                WorkerServices services = {}) {
    auto mailbox = std::make_shared<WorkerMailbox<Job, Res>>(services.clock);
    auto shared_body = std::make_shared<Body>(std::move(body));
    auto health = services.health ? services.health : common::shared_health_sink();
    auto entry = [mailbox, shared_body, health, name = std::move(name)] {
        detail::run_named_worker(
            name, [&] { run_worker_cycle(*mailbox, *shared_body, *health); },
            [&](const std::string& text) {
                // The cycle's own machinery failed: leave the failure for the loop and close.
                mailbox->publish(common::fail(text), mailbox->clock()->now_mono());
                mailbox->close();
                health->record_panic_caught();
            });
    };
    common::Result<std::thread> thread = services.starter(std::move(entry));
    if (!thread.has_value())
        return common::fail(detail::start_refused(thread.error()));
    return WorkerHandle<Job, Res>(std::move(mailbox), std::move(thread).value());
}

// The same start for the workshop and claim workers.
template <class Job, class Res, class Body>
common::Result<WorkerHandle<Job, Res>> spawn_claim_worker(std::string name, Body body,
                                                          WorkerServices services = {}) {
    return spawn_recognition_worker<Job, Res>(std::move(name), std::move(body),
                                              std::move(services));
}

// Posts a job: it replaces a job still waiting (counted as coalesced) and never touches an unread
// result; a stopped or failed worker drops it.
template <class Job, class Res>
void submit_recognition_job(const WorkerHandle<Job, Res>& handle, Job job) {
    handle.mailbox().post(std::move(job));
}

// What the worker finished last, emptying the slot: none, a result, or a failure's text.
template <class Job, class Res>
std::optional<WorkerOutcome<Res>> take_worker_result(const WorkerHandle<Job, Res>& handle) {
    return handle.mailbox().take();
}

template <class Job, class Res>
WorkerStats snapshot_worker_stats(const WorkerHandle<Job, Res>& handle) {
    return handle.mailbox().stats();
}

template <class Job, class Res>
void stop_recognition_worker(WorkerHandle<Job, Res>& handle) {
    handle.stop();
}

}  // namespace corvane::engine::worker
