#pragma once
// The main loop's parts for running passes one at a time without the engine object: handles over
// fresh trackers and counters, and workers that are mailboxes only (no thread takes their jobs),
// whose worker side the caller plays.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "adb/input_coordinator.hpp"
#include "common/clock.hpp"
#include "common/poison_mutex.hpp"
#include "db/database.hpp"
#include "engine/automation_engine.hpp"
#include "engine/runtime/loop.hpp"

namespace corvane::test {

// Handles over the registry of `list`, the settings store `database` and fresh trackers; the
// engine's game-state tracker judges browser pages by `coordinator`.
inline engine::EngineThreadHandles make_loop_handles(engine::AutomationList list,
                                                     std::shared_ptr<db::Database> database,
                                                     std::shared_ptr<common::Clock> clock,
                                                     adb::InputCoordinator& coordinator) {
    engine::EngineThreadHandles handles;
    handles.running = std::make_shared<std::atomic<bool>>(true);
    handles.shared_registry =
        std::make_shared<common::PoisonMutex<engine::AutomationList>>(std::move(list));
    handles.db = std::move(database);
    handles.clock = std::move(clock);
    handles.gem_detector = std::make_shared<common::PoisonMutex<detector::GemDetector>>();
    handles.wave_tracker = std::make_shared<common::PoisonMutex<wave_tracker::WaveTracker>>();
    handles.tick_counters = std::make_shared<common::PoisonMutex<engine::TickCounters>>();
    handles.perception = std::make_shared<common::PoisonMutex<json::Value>>(json::Value::object());
    handles.game_state_tracker =
        std::make_shared<common::PoisonMutex<game_state::GameStateTracker>>(
            game_state::GameStateTracker(&coordinator));
    handles.descriptors = std::make_shared<common::PoisonMutex<engine::DescriptorList>>();
    handles.last_error = std::make_shared<common::PoisonMutex<std::optional<std::string>>>();
    return handles;
}

template <class Job, class Res>
void idle_loop_worker(engine::runtime::Worker<Job, Res>& slot,
                      const std::shared_ptr<common::Clock>& clock) {
    slot.emplace(std::make_shared<engine::worker::WorkerMailbox<Job, Res>>(clock), std::thread());
}

// The seven workers as mailboxes only.
inline void idle_loop_workers(engine::runtime::LoopWorkers& workers,
                              const std::shared_ptr<common::Clock>& clock) {
    idle_loop_worker(workers.static_gem, clock);
    idle_loop_worker(workers.moving_gem, clock);
    idle_loop_worker(workers.capture, clock);
    idle_loop_worker(workers.scene, clock);
    idle_loop_worker(workers.wave, clock);
    idle_loop_worker(workers.workshop, clock);
    idle_loop_worker(workers.claims, clock);
}

}  // namespace corvane::test
