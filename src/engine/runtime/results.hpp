#pragma once
// Taking the capture thread's and the workers' results, judging whether each still describes the
// current screen, and merging the accepted ones into the game state and the wave tracker.

#include <cstdint>

#include "automations/frame.hpp"
#include "common/clock.hpp"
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
