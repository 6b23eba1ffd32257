#pragma once
// One main loop run a pass at a time over mailboxes whose worker side the test plays: a real
// settings store, the fake clock, a coordinator of the test's own, scripted automations, a
// recording health sink and step-result handler.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "adb/input_coordinator.hpp"
#include "common/clock.hpp"
#include "common/health_sink.hpp"
#include "engine/runtime/loop.hpp"
#include "game_state/scene.hpp"
#include "support/automations/scripted_automation.hpp"
#include "support/store_fixture.hpp"
#include "support/test_frame.hpp"

namespace corvane::engine::runtime::testing {

inline constexpr const char* test_device = "SIM123";
inline constexpr const char* test_package = "com.example.game";

class RecordingHealth final : public common::HealthSink {
public:
    void read_device_facts_async(const std::string& device, const std::string& package) override {
        facts.emplace_back(device, package);
    }
    void add_unrecognized_time(double seconds) override { unrecognized.push_back(seconds); }

    std::vector<std::pair<std::string, std::string>> facts;
    std::vector<double> unrecognized;
};

// The fourteen ids in registry order.
std::vector<std::string> registry_ids();

class LoopFixture {
public:
    // Automations with these ids, all enabled; settings SIM123, the test package, legacy back-end.
    explicit LoopFixture(std::vector<std::string> ids = registry_ids());
    ~LoopFixture();

    void set_setting(const char* key, json::Value value);
    EngineLoop& loop();
    // Makes the loop and runs its first pass (the device path).
    void start();
    PassState& state() { return loop().state(); }
    // One pass, then the clock moves on by `after`.
    void pass(common::Duration after = std::chrono::milliseconds(100));
    test::ScriptedAutomation& automation(std::string_view id);

    // A frame of the current set-up and epoch, captured now (or `age` ago).
    std::shared_ptr<const automations::Frame> frame(
        common::Duration age = common::Duration::zero()) const;
    Observation observation(
        game_state::Scene scene,
        game_state::AppVisibility visibility = game_state::AppVisibility::foreground,
        bool hud_found = false, common::Duration age = common::Duration::zero()) const;
    // Publishes `observation` as the scene worker's result and runs a pass.
    void accept_scene(const Observation& observation);
    void accept_scene(game_state::Scene scene, bool hud_found = false);
    // The epoch moves as for one input.
    void advance_epoch();

    template <class Job, class Res>
    static std::optional<Job> posted(Worker<Job, Res>& worker) {
        return worker->mailbox().try_next();
    }
    template <class Job, class Res, class Outcome>
    void publish(Worker<Job, Res>& worker, Outcome&& outcome) {
        worker->mailbox().publish(worker::WorkerOutcome<Res>(std::forward<Outcome>(outcome)),
                                  clock->now_mono());
    }

    db::testing::StoreFixture store;
    std::shared_ptr<db::Database> database;
    std::shared_ptr<common::FakeClock> clock = std::make_shared<common::FakeClock>();
    adb::InputCoordinator coordinator;
    std::shared_ptr<RecordingHealth> health = std::make_shared<RecordingHealth>();
    std::vector<test::ScriptedAutomation*> automations;
    std::vector<json::Value> step_results;
    std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(true);
    EngineLoopContext context;
    LoopWorkers workers;

private:
    std::unique_ptr<EngineLoop> loop_;
};

}  // namespace corvane::engine::runtime::testing
