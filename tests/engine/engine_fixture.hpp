#pragma once
// An engine over a real temporary database and fourteen scripted automations under the registry
// ids, with a recording event sink, a fake clock and a thread body chosen by the test.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automations/registry_table.hpp"
#include "common/clock.hpp"
#include "common/thread_starter.hpp"
#include "db/database.hpp"
#include "engine/automation_engine.hpp"
#include "engine/event_sink.hpp"
#include "engine/registry.hpp"
#include "json/value.hpp"
#include "support/automations/scripted_automation.hpp"
#include "support/store_fixture.hpp"

namespace corvane::engine::testing {

struct EmittedEvent {
    std::string name;
    json::Value payload;
};

// Keeps every emission; fails each one with "window gone" while `failing` is set.
class RecordingSink final : public EngineEventSink {
public:
    common::Result<void> emit(std::string_view name, const json::Value& payload) override;

    std::vector<EmittedEvent> events() const;
    // The payloads' compact texts, in order.
    std::vector<std::string> payload_texts() const;
    void clear();

    std::atomic<bool> failing{false};

private:
    mutable std::mutex mutex_;
    std::vector<EmittedEvent> events_;
};

// What a test body saw when it began.
struct BodyStart {
    std::string adb_device;
    DescriptorList descriptors;
    std::size_t shared_automations = 0;
    std::string thread_name;
};

// The thread bodies of the tests, recording each start.
class TestBodies {
public:
    EngineThreadBody returns_at_once();
    EngineThreadBody waits_for_stop();
    EngineThreadBody throws(std::string text);
    // What the real body does after the main loop failed: stores the text as the last error and
    // clears running.
    EngineThreadBody fails_with(std::string text);

    std::vector<BodyStart> starts() const;
    // Waits (real time) until the body has begun `count` times and, for fails_with, finished.
    void wait_for_finished(std::size_t count) const;

private:
    void began(const EngineThreadHandles& handles);
    void finished();

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<BodyStart> starts_;
    std::size_t finished_ = 0;
};

// A starter that never starts and answers `text`.
common::ThreadStarter failing_starter(std::string text);

// Makes one automation of the registry from what the engine hands the factory.
using AutomationBuilder =
    std::function<std::unique_ptr<automations::Automation>(const RegistryParts&)>;

// The fourteen automations in registry order: scripted ones, except the ids given a builder of
// their own (real automations under test). Pointers stay valid while the engine lives, wherever
// it holds them.
class ScriptedRegistry {
public:
    RegistryFactory factory();
    // A scripted automation; throws for an id made by a builder.
    test::ScriptedAutomation& operator[](std::string_view id) const;
    // The automation made for `id`, whichever kind it is.
    automations::Automation& automation(std::string_view id) const;
    // The calls of one operation of one automation (their arguments).
    std::vector<json::Value> calls_of(std::string_view id, std::string_view operation) const;
    // Ids in the order they were made.
    std::vector<std::string> ids() const { return ids_; }
    // What the factory was handed.
    std::shared_ptr<db::Database> given_db;
    const resources::YamlValue* given_config = nullptr;
    Shared<detector::GemDetector> given_gem_detector;
    Shared<wave_tracker::WaveTracker> given_wave_tracker;

    // Set before the factory runs: the ids made by their builder rather than scripted.
    std::map<std::string, AutomationBuilder, std::less<>> builders;
    // Applied right after a scripted automation is made, before the engine reads stored values.
    std::map<std::string, json::Value, std::less<>> schemas;
    std::map<std::string, json::Value, std::less<>> statuses;

private:
    std::map<std::string, test::ScriptedAutomation*, std::less<>> by_id_;
    std::map<std::string, automations::Automation*, std::less<>> made_;
    std::vector<std::string> ids_;
};

// config.yaml with a static_gem threshold of 0.9 (the detector's default is 0.8).
inline constexpr std::string_view test_config_yaml =
    "static_gem:\n  enabled: true\n  match_threshold: 0.9\n";

class EngineFixture {
public:
    EngineFixture();

    // Builds the engine with `body` (a body that returns at once when none) and `starter`.
    AutomationEngine build(EngineThreadBody body = {}, common::ThreadStarter starter = {});

    void store(std::string_view key, const json::Value& value);
    // The stored value's compact text, or "absent".
    std::string stored(std::string_view key);
    // Every stored row as key=value, ascending.
    std::vector<std::string> rows();

    db::testing::StoreFixture files;
    std::shared_ptr<db::Database> database;
    std::shared_ptr<common::FakeClock> clock;  // the store's and the engine's
    std::optional<resources::YamlValue> config;
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    ScriptedRegistry automations;
    TestBodies bodies;
};

}  // namespace corvane::engine::testing
