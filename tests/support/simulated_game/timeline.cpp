/*
 * A worker thread polls the device's screen, notes when it last changed and, after that screen's
 * hold, asks the device for the successor. The worker reads the step table without the mutex,
 * which guards only the stop flag and the move count.
 */
#include "support/simulated_game/timeline.hpp"

#include <optional>
#include <utility>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// How often the current screen is read; a hold ends at most this late.
constexpr auto poll_interval = 10ms;

}  // namespace

Timeline::Timeline(SimulatedDevice& device, std::shared_ptr<common::Clock> clock)
    : device_(device), clock_(std::move(clock)) {}

Timeline::~Timeline() {
    stop();
}

void Timeline::hold(const std::string& screen, std::chrono::milliseconds hold,
                    const std::string& next) {
    steps_[screen] = Step{hold, next};
}

void Timeline::start() {
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
}

void Timeline::stop() {
    {
        std::lock_guard held(mutex_);
        stop_ = true;
    }
    stopping_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

std::size_t Timeline::moves() const {
    std::lock_guard held(mutex_);
    return moves_;
}

void Timeline::run() {
    std::optional<std::string> shown;
    auto since = clock_->now_mono();
    std::unique_lock held(mutex_);
    while (!stop_) {
        // The lock is released while the device is asked, so stop() and moves() do not wait for
        // it.
        held.unlock();
        const std::optional<std::string> current = device_.screen();
        const auto now = clock_->now_mono();
        if (current != shown) {
            // With a 500 ms hold, a screen first seen at 1000 ms moves at the first poll from 1500
            // ms on.
            shown = current;
            since = now;
        }
        bool moved = false;
        if (shown) {
            const auto step = steps_.find(*shown);
            if (step != steps_.end() && now - since >= step->second.hold)
                moved = device_.advance_if(*shown, step->second.next);
        }
        held.lock();
        if (moved)
            ++moves_;
        // This pause runs on real time, unlike the holds, and stop() ends it early.
        stopping_.wait_for(held, poll_interval, [this] { return stop_; });
    }
}

}  // namespace corvane::test
