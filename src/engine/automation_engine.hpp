#pragma once
// The one engine object of the application, with the parts it shares with the engine thread.
//
// The application holds the engine behind the engine lock (SharedEngine); every operation on it
// runs with that lock held by its caller. The parts that the engine thread also uses are shared
// objects, each behind its own poisoning lock, so the thread never takes the engine lock. Log
// target "app_lib::engine".
//
// The engine unit is this object: its registry, built by an injected factory, the battle-mode
// exclusions, the automation commands' operations and the status. The thread's body is injected
// too, so engine/runtime links engine and never the reverse.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/logger.h>

#include "automations/automation.hpp"
#include "common/clock.hpp"
#include "common/health_sink.hpp"
#include "common/poison_mutex.hpp"
#include "common/thread_starter.hpp"
#include "db/database.hpp"
#include "detector/gem_detector.hpp"
#include "engine/event_sink.hpp"
#include "game_state/tracker.hpp"
#include "json/value.hpp"
#include "wave_tracker/wave_tracker.hpp"

namespace corvane::engine {

// The automations in registry order.
using AutomationList = std::vector<std::unique_ptr<automations::Automation>>;
using SharedAutomationList = std::shared_ptr<common::PoisonMutex<AutomationList>>;

// One AutomationDescriptor JSON value per automation, in registry order.
using DescriptorList = std::vector<json::Value>;

// The main loop's pass statistics since the last start.
struct TickCounters {
    std::uint64_t tick_count = 0;
    double last_tick_ms = 0.0;
};

template <class T>
using Shared = std::shared_ptr<common::PoisonMutex<T>>;

// What the engine thread receives when it is spawned: the main loop's parts, the failure
// handling's parts and the device text read at start.
struct EngineThreadHandles {
    std::shared_ptr<std::atomic<bool>> running;
    SharedAutomationList shared_registry;
    std::shared_ptr<db::Database> db;
    std::shared_ptr<EngineEventSink> app;
    std::shared_ptr<common::Clock> clock;
    Shared<detector::GemDetector> gem_detector;
    Shared<wave_tracker::WaveTracker> wave_tracker;
    Shared<TickCounters> tick_counters;
    Shared<json::Value> perception;
    Shared<game_state::GameStateTracker> game_state_tracker;
    Shared<DescriptorList> descriptors;
    Shared<std::optional<std::string>> last_error;
    std::string adb_device;
    // The health counters the thread and its loop report to.
    std::shared_ptr<common::HealthSink> health = common::shared_health_sink();
};

// The engine thread's body; the main loop's unit hands the real one in.
using EngineThreadBody = std::function<void(EngineThreadHandles)>;

// A spawned engine thread with the exception that escaped its body, if one did (set by the
// thread before it ends, read after the join).
struct EngineThread {
    std::thread thread;
    std::shared_ptr<std::exception_ptr> escaped;
};

struct AutomationEngine {
    AutomationEngine() = default;
    AutomationEngine(AutomationEngine&&) = default;
    AutomationEngine& operator=(AutomationEngine&&) = delete;
    // A thread still stored is told to stop and joined, so that dropping the engine never ends the
    // process.
    ~AutomationEngine();

    std::shared_ptr<EngineEventSink> app;
    AutomationList registry;               // while idle; empty while running
    SharedAutomationList shared_registry;  // from a start until the thread is joined
    std::optional<common::MonoTime> started_at;
    std::shared_ptr<std::atomic<bool>> running;
    std::shared_ptr<db::Database> db;
    Shared<DescriptorList> descriptors;
    Shared<detector::GemDetector> gem_detector;
    Shared<wave_tracker::WaveTracker> wave_tracker;
    Shared<game_state::GameStateTracker> game_state_tracker;
    Shared<TickCounters> tick_counters;
    Shared<json::Value> perception;  // PerceptionStats as JSON; {} until the first publication
    Shared<std::optional<std::string>> last_error;
    std::optional<EngineThread> engine_thread;

    // The seams the creator hands in.
    std::shared_ptr<common::Clock> clock;
    EngineThreadBody thread_body;
    common::ThreadStarter thread_starter;
    std::shared_ptr<common::HealthSink> health = common::shared_health_sink();
};

// The engine lock: the application's one shared engine.
using SharedEngine = std::shared_ptr<common::PoisonMutex<AutomationEngine>>;

SharedEngine share_engine(AutomationEngine engine);

// The "app_lib::engine" logger.
std::shared_ptr<spdlog::logger> engine_log();

}  // namespace corvane::engine
