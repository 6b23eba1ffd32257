/*
 * Compares input contexts, sets the starting instants of a run and gives the device set-up that
 * frames are judged against.
 */
#include "engine/runtime/pass_state.hpp"

#include <chrono>

namespace corvane::engine::runtime {

bool InputContext::same_screen_as(const InputContext& other) const {
    return device == other.device && package == other.package &&
           device_generation == other.device_generation &&
           settings_generation == other.settings_generation && input_epoch == other.input_epoch;
}

PassState PassState::starting_at(common::MonoTime start) {
    PassState state;
    // Set one second back, so the first pass already sees a second gone since the last request.
    state.last_capture_request = start - std::chrono::seconds(1);
    state.last_fresh_frame = start;
    state.last_hook = start;
    state.last_stats = start;
    return state;
}

FrameContext PassState::current_context() const {
    return FrameContext{previous_device, previous_package, device_generation, settings_generation};
}

}  // namespace corvane::engine::runtime
