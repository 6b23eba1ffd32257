/*
 * Restarts the engine at start-up from a stored setting. The setting is read up to three times:
 * before a thread is spent, at the top of that thread, and once more under the engine lock, where
 * the answer decides. A read that does not give true ends the attempt without a log record.
 */
#include "lib/engine_resume.hpp"

#include <mutex>
#include <utility>

#include "common/log.hpp"
#include "common/thread_name.hpp"
#include "db/settings.hpp"
#include "engine/lifecycle.hpp"

namespace corvane::lib {
namespace {

constexpr const char* log_target = "app_lib";

std::mutex hook_mutex;
std::function<void()> read_hook;

// A failed read, an absent key and a JSON value of another kind all count as false, so the string
// "true" or the number 1 does not start the engine.
bool wish_to_run(db::Database& db) {
    const auto stored = db::get_setting(db, "engine.desired_running");
    return stored && stored->has_value() && (*stored)->is_boolean() && (*stored)->get<bool>();
}

void run_read_hook() {
    std::function<void()> hook;
    {
        // Only the copy is made under the mutex; a hook that itself replaces the hook would
        // deadlock if it were called with the mutex held.
        std::lock_guard<std::mutex> held(hook_mutex);
        hook = read_hook;
    }
    if (hook)
        hook();
}

}  // namespace

void set_resume_read_hook_for_tests(std::function<void()> hook) {
    std::lock_guard<std::mutex> held(hook_mutex);
    read_hook = std::move(hook);
}

void resume_engine_if_desired(db::Database& db,
                              common::PoisonMutex<engine::AutomationEngine>& engine) {
    if (!wish_to_run(db))
        return;
    run_read_hook();
    auto held = engine.lock();
    if (!held) {
        common::logger(log_target)->warn("Engine auto-resume skipped: engine lock failed");
        return;
    }
    // The first read was only the cheap early exit: an engine_stop may have stored false since.
    if (!wish_to_run(db))
        return;
    engine::start_engine(**held);
    common::logger(log_target)->info("Engine auto-resumed from persisted desired state");
}

void spawn_engine_auto_resume(std::shared_ptr<db::Database> db, engine::SharedEngine engine,
                              common::ThreadStarter starter) {
    if (!wish_to_run(*db))
        return;
    // The closure keeps its own copies of db and engine, because the detached thread may outlive
    // this call.
    auto thread = starter([db, engine] {
        common::set_current_thread_name("engine-auto-resume");
        resume_engine_if_desired(*db, *engine);
    });
    if (!thread) {
        common::logger(log_target)
            ->warn("Could not start the engine auto-resume thread: {}", thread.error());
        return;
    }
    thread->detach();
}

}  // namespace corvane::lib
