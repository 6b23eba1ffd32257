/*
 * Builds the stream state with its first status and hands out copies of the current one.
 */
#include "scrcpy/stream_state.hpp"

namespace corvane::scrcpy {

// clock_ is declared before shared_, so it is already set when the first status reads it; the
// parameter has been moved from by then.
ScreenStreamState::ScreenStreamState(std::shared_ptr<common::Clock> clock, StreamTimings timings)
    : clock_(std::move(clock)),
      timings_(timings),
      shared_(StreamShared{initial_stream_status(*clock_), std::nullopt}) {}

StreamStatus stream_status_snapshot(ScreenStreamState& state) {
    auto held = state.status_lock().lock();
    if (!held)
        return stream_lock_failed_status(state.clock());
    return held.value()->status;
}

}  // namespace corvane::scrcpy
