#pragma once
// Bringing the engine back at start-up when the user left it running ("engine.desired_running"
// true), on a short-lived thread that competes for the engine lock like any command.

#include <functional>
#include <memory>

#include "common/thread_starter.hpp"
#include "db/database.hpp"
#include "engine/automation_engine.hpp"

namespace corvane::lib {

// Reads the wish; only the JSON value true starts the thread "engine-auto-resume". A thread that
// cannot be started is logged and start-up goes on.
void spawn_engine_auto_resume(std::shared_ptr<db::Database> db, engine::SharedEngine engine,
                              common::ThreadStarter starter = common::default_thread_starter());

// The thread's body: the wish read again, then under the engine lock once more (the engine
// commands store it under that lock, so an engine_stop in between is seen), then the start.
void resume_engine_if_desired(db::Database& db,
                              common::PoisonMutex<engine::AutomationEngine>& engine);

// Tests only: called by resume_engine_if_desired right after its first read found the wish true.
void set_resume_read_hook_for_tests(std::function<void()> hook);

}  // namespace corvane::lib
