#pragma once
// The JSON form of the tracker's snapshot at an instant, as the engine status shows it.

#include "common/clock.hpp"
#include "game_state/tracker.hpp"
#include "json/value.hpp"

namespace corvane::game_state {

// The snapshot at `now` (game_state_at) with the tracker's generation, capture age, catalog and
// catalog generation. The caller holds the tracker's lock.
json::Value game_state_json(const GameStateTracker& tracker, common::MonoTime now);

}  // namespace corvane::game_state
