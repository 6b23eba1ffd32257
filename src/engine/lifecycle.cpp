/*
 * Takes the engine thread from start to join and moves the automations along with it. They sit in
 * the registry while the engine is idle and in the shared list during a run: start_engine moves
 * them out, join_engine_thread moves them back. A run that ends by itself leaves its thread and
 * list stored until the next start or stop joins them. The thread gets shared handles instead of
 * the engine, so it can be joined while the caller holds the engine lock.
 */
#include "engine/lifecycle.hpp"

#include <string>
#include <utility>

#include "common/panic_message.hpp"
#include "common/thread_name.hpp"
#include "db/settings.hpp"
#include "engine/control.hpp"
#include "game_state/tracker.hpp"

namespace corvane::engine {
namespace {

// The stored device text; anything but a JSON text (or a failed read) is no device.
std::string stored_adb_device(db::Database& database) {
    auto stored = db::get_setting(database, "adb_device");
    if (stored && stored->has_value() && (*stored)->is_string())
        return (*stored)->get<std::string>();
    return {};
}

void reset_game_state_for(AutomationEngine& engine, std::string_view reason) {
    auto tracker = engine.game_state_tracker->lock();
    if (tracker)
        game_state::reset_game_state(**tracker, reason);
}

void emit_kind(AutomationEngine& engine, std::string_view kind) {
    json::Value event = json::Value::object();
    event["event"] = std::string(kind);
    (void)emit_engine_event(engine, event);
}

EngineThreadHandles handles_of(const AutomationEngine& engine, std::string adb_device) {
    return EngineThreadHandles{
        .running = engine.running,
        .shared_registry = engine.shared_registry,
        .db = engine.db,
        .app = engine.app,
        .clock = engine.clock,
        .gem_detector = engine.gem_detector,
        .wave_tracker = engine.wave_tracker,
        .tick_counters = engine.tick_counters,
        .perception = engine.perception,
        .game_state_tracker = engine.game_state_tracker,
        .descriptors = engine.descriptors,
        .last_error = engine.last_error,
        .adb_device = std::move(adb_device),
        .health = engine.health,
    };
}

}  // namespace

void start_engine(AutomationEngine& engine) {
    if (engine.running->load())
        return;
    // A failed run has cleared `running`, but its automations are still in the shared list.
    // Without this join the registry moved below would be empty and the new list would replace
    // theirs.
    join_engine_thread(engine);

    // Set before the spawn: a body that fails at once stores false, and a later store here would
    // overwrite it. last_error is emptied too, since a leftover text would count against this run.
    engine.running->store(true);
    engine.started_at = engine.clock->now_mono();
    *engine.last_error->lock_ignoring_poison() = std::nullopt;
    std::string adb_device = stored_adb_device(*engine.db);

    AutomationList automations = std::move(engine.registry);
    engine.registry.clear();
    publish_descriptors(*engine.descriptors, automations);
    engine.shared_registry =
        std::make_shared<common::PoisonMutex<AutomationList>>(std::move(automations));

    reset_game_state_for(engine, "engine_started");
    if (auto counters = engine.tick_counters->lock())
        **counters = TickCounters{};

    // An exception that escapes the body is kept for the join instead of ending the process.
    auto escaped = std::make_shared<std::exception_ptr>();
    // handles_of has to run after the shared list is made, because it copies that pointer for the
    // thread.
    auto spawned = engine.thread_starter([body = engine.thread_body,
                                          handles = handles_of(engine, std::move(adb_device)),
                                          escaped]() mutable {
        common::set_current_thread_name("engine");
        try {
            body(std::move(handles));
        } catch (...) {
            *escaped = std::current_exception();
        }
    });
    if (spawned) {
        engine.engine_thread = EngineThread{std::move(*spawned), std::move(escaped)};
        engine_log()->info("Engine started");
        emit_kind(engine, "engine_started");
        return;
    }

    engine_log()->error("Could not spawn engine thread: {}", spawned.error());
    *engine.last_error->lock_ignoring_poison() =
        "Could not start engine thread: " + spawned.error();
    engine.running->store(false);
    engine.started_at.reset();
    // No thread was stored, so this only brings the automations back to the registry.
    join_engine_thread(engine);
}

void stop_engine(AutomationEngine& engine) {
    const bool was_running = engine.running->exchange(false);
    // Either sign is enough to announce the stop: after a failed run `running` is already false,
    // but the thread is still stored.
    const bool had_thread = engine.engine_thread.has_value();
    join_engine_thread(engine);
    if (!was_running && !had_thread)
        return;
    reset_game_state_for(engine, "engine_stopped");
    engine_log()->info("Engine stopped");
    emit_kind(engine, "engine_stopped");
}

void join_engine_thread(AutomationEngine& engine) {
    if (std::optional<EngineThread> thread = std::exchange(engine.engine_thread, std::nullopt)) {
        if (thread->thread.joinable())
            thread->thread.join();
        // Read after the join, which puts the thread's write before it, so the exception needs no
        // lock.
        if (*thread->escaped)
            engine_log()->error("Engine thread join failed: {}",
                                common::panic_message(*thread->escaped));
    }
    // Poison is ignored because the automations must come back even if a holder of the lock threw.
    // The guard is declared after `shared`, so it unlocks before the mutex can be destroyed.
    if (SharedAutomationList shared = std::exchange(engine.shared_registry, nullptr)) {
        auto automations = shared->lock_ignoring_poison();
        AutomationList back = std::move(*automations);
        automations->clear();
        engine.registry = std::move(back);
    }
}

}  // namespace corvane::engine
