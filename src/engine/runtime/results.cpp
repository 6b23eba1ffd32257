#include "engine/runtime/results.hpp"

#include "adb/input_coordinator.hpp"

namespace corvane::engine::runtime {

bool frame_is_current(const automations::Frame& frame, const FrameContext& current,
                      std::uint64_t current_epoch, common::MonoTime now) {
    if (context_of(frame) != current)
        return false;
    if (frame.input_epoch == adb::no_input_epoch || frame.input_epoch != current_epoch)
        return false;
    return frame.captured_at <= now && now - frame.captured_at <= frame_max_age;
}

}  // namespace corvane::engine::runtime
