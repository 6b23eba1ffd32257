#pragma once
// Starting and stopping the engine thread. Every operation runs with the engine lock held.

#include "engine/automation_engine.hpp"

namespace corvane::engine {

// Moves the registry into the shared list, publishes the descriptors, resets the game state and
// the pass counters, and spawns the thread "engine" running the engine's body. Does nothing while
// running; a failed spawn is recorded in last_error and leaves the engine idle.
void start_engine(AutomationEngine& engine);

// Clears the running flag, joins the thread, moves the automations back and announces the stop.
// Does nothing when the engine is idle.
void stop_engine(AutomationEngine& engine);

// Joins a stored engine thread (logging an exception that escaped its body) and moves the shared
// list's automations back into the registry.
void join_engine_thread(AutomationEngine& engine);

}  // namespace corvane::engine
