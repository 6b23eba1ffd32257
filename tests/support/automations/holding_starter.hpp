#pragma once
// A thread starter that holds each body until the test runs it, so a background fetch happens
// exactly when the test says; the thread it hands back ends at once. It can be told to fail.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "common/result.hpp"
#include "common/thread_starter.hpp"

namespace corvane::test {

class HoldingStarter {
public:
    common::ThreadStarter starter() {
        return [state = state_](std::function<void()> body) -> common::Result<std::thread> {
            std::lock_guard lock(state->mutex);
            if (state->failing)
                return common::fail("Resource temporarily unavailable");
            ++state->started;
            state->held.push_back(std::move(body));
            return std::thread([] {});
        };
    }

    // How many bodies were handed over, and how many wait.
    std::size_t started() const {
        std::lock_guard lock(state_->mutex);
        return state_->started;
    }
    std::size_t held() const {
        std::lock_guard lock(state_->mutex);
        return state_->held.size();
    }
    // Runs the oldest held body on the calling thread; false when none waits.
    bool run_next() {
        std::function<void()> body;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->held.empty())
                return false;
            body = std::move(state_->held.front());
            state_->held.pop_front();
        }
        body();
        return true;
    }
    void fail_starts(bool failing) {
        std::lock_guard lock(state_->mutex);
        state_->failing = failing;
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::deque<std::function<void()>> held;
        std::size_t started = 0;
        bool failing = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace corvane::test
