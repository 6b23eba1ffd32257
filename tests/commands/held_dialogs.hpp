/*
 * Blocks the thread that asks for a dialog until another thread supplies the outcome, so a test
 * can act while the dialog counts as open. A request is recorded first and then sleeps; the test
 * waits for it to appear and releases an answer. One mutex guards both containers.
 */
#pragma once
// File dialogs whose answers wait until the test gives them, one answer per request in the order
// given; each request is recorded as "{kind}:{title}".

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/shell_dialogs.hpp"

namespace corvane::commands::testing {

class HeldDialogs final : public platform::FileDialogs {
public:
    common::Result<platform::DialogOutcome> save(const platform::SaveRequest& request) override {
        return held("save:" + request.title + ":" + request.proposed_name);
    }
    common::Result<platform::DialogOutcome> open_file(
        const platform::OpenRequest& request) override {
        return held("open_file:" + request.title);
    }
    common::Result<platform::DialogOutcome> pick_folder(
        const platform::FolderRequest& request) override {
        return held("pick_folder:" + request.title);
    }
    // Neither held nor recorded: the callback runs at once on the caller's thread and must not be
    // empty, since calling an empty std::function throws.
    void show_error_message(std::string, std::string, std::function<void()> on_closed) override {
        on_closed();
    }

    void release(platform::DialogOutcome answer) {
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(answer));
        changed_.notify_all();
    }
    // True once `count` requests are waiting or answered (within 20 s).
    bool wait_for_requests(std::size_t count) {
        // Requests are never removed, so the count is cumulative: after one answered dialog,
        // waiting for the next needs 2.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20),
                                 [&] { return requests_.size() >= count; });
    }
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    common::Result<platform::DialogOutcome> held(std::string request) {
        std::unique_lock lock(mutex_);
        requests_.push_back(std::move(request));
        // Both kinds of waiter share this variable, so waking just one could wake the wrong one.
        changed_.notify_all();
        // Waiting gives up the mutex, which lets release() in. An answer released earlier is taken
        // at once; without one there is no time limit.
        changed_.wait(lock, [&] { return !answers_.empty(); });
        auto answer = std::move(answers_.front());
        answers_.pop_front();
        return answer;
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> requests_;
    std::deque<platform::DialogOutcome> answers_;
};

}  // namespace corvane::commands::testing
