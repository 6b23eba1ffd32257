#pragma once
// A call's reply target that keeps the one reply it gets, and a waiter for it.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/shell_calls.hpp"

namespace corvane::commands::testing {

class ReplyRecorder final : public platform::ReplyTarget {
public:
    void deliver(common::Result<nlohmann::json> reply) override {
        std::lock_guard lock(mutex_);
        ++count_;
        if (!reply_)
            reply_.emplace(std::move(reply));
        changed_.notify_all();
    }

    // The reply, waiting up to 120 s for it (a large backup on a loaded machine or a sanitized
    // build takes tens of seconds); none when it never came.
    std::optional<common::Result<nlohmann::json>> wait() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(120), [&] { return reply_.has_value(); });
        return reply_;
    }
    int count() const {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<common::Result<nlohmann::json>> reply_;
    int count_ = 0;
};

struct RecordedCall {
    std::shared_ptr<ReplyRecorder> recorder = std::make_shared<ReplyRecorder>();
    platform::CommandCall call;
};

inline RecordedCall make_call(std::string name, nlohmann::json args = nlohmann::json::object(),
                              std::shared_ptr<platform::ChannelSource> channels = nullptr) {
    auto recorder = std::make_shared<ReplyRecorder>();
    platform::CommandCall call{name, std::move(args), platform::ReplySender(name, recorder),
                               std::move(channels)};
    return RecordedCall{recorder, std::move(call)};
}

}  // namespace corvane::commands::testing
