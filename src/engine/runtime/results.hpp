#pragma once
// Taking the capture thread's and the workers' results, judging whether each still describes the
// current screen, and merging the accepted ones into the game state and the wave tracker.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "automations/frame.hpp"
#include "common/clock.hpp"
#include "common/poison_mutex.hpp"
#include "engine/runtime/records.hpp"

namespace corvane::engine::runtime {

// How old a frame may be and still be used.
inline constexpr common::Duration frame_max_age = std::chrono::seconds(2);

// Made for the current device set-up, before no input since (`current_epoch`, never a frame
// stamped none, which is what a frame taken during a manual gesture carries), and captured at
// most 2 s before `now` and not after it.
bool frame_is_current(const automations::Frame& frame, const FrameContext& current,
                      std::uint64_t current_epoch, common::MonoTime now);

}  // namespace corvane::engine::runtime

namespace corvane::engine::runtime {

// A worker's or the capture thread's failure, collected by the loop: ends the run with
// "Recognition worker failed: {error}".
[[noreturn]] void fail_on_worker_error(const std::string& error);

// The value behind a lock the loop cannot go on without; a poisoned one ends the run.
template <class T>
typename common::PoisonMutex<T>::Guard lock_or_fail(common::PoisonMutex<T>& mutex,
                                                    std::string_view what) {
    auto guard = mutex.lock();
    if (!guard)
        throw std::runtime_error(std::string(what) + ": " + guard.error().what());
    return std::move(guard).value();
}

}  // namespace corvane::engine::runtime
