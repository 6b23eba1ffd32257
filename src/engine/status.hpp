#pragma once
// The engine status object that the status command answers with.

#include "engine/automation_engine.hpp"
#include "json/value.hpp"

namespace corvane::engine {

// {battle, game_state, last_error, last_tick_ms, next_nuke_wave, perception, running, tick_count,
// uptime_seconds, vision}, each value read under its own lock, one at a time; a poisoned lock
// gives that value's fallback and the status is still built. Runs with the engine lock held.
json::Value engine_status(AutomationEngine& engine);

// Rounds to one decimal, halves away from zero.
double round_one_decimal(double value);

}  // namespace corvane::engine
