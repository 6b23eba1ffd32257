#include "engine/runtime/loop.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace corvane::engine::runtime {

void wait_poll_interval(common::Clock& clock, common::MonoTime pass_start, double interval_seconds,
                        const std::atomic<bool>& running) {
    double seconds = std::isfinite(interval_seconds) ? std::clamp(interval_seconds, 0.1, 30.0) : 1.0;
    auto interval =
        std::chrono::duration_cast<common::Duration>(std::chrono::duration<double>(seconds));
    auto deadline = pass_start + interval;
    auto now = clock.now_mono();
    if (deadline <= now || !running.load())
        return;
    constexpr common::Duration slice = std::chrono::milliseconds(100);
    while (now < deadline && running.load()) {
        clock.sleep_for(std::min<common::Duration>(deadline - now, slice));
        now = clock.now_mono();
    }
}

}  // namespace corvane::engine::runtime
