#pragma once
// The whole engine on the simulated device, as the program runs it: the engine thread with its
// main loop, the capture thread and the six recognition workers on real threads and the story's
// clock (StoryClock: real time that all but stands still while the story waits for a processor),
// over a real database file (adb_device "SIM123", detector_backend "legacy", poll_interval
// 0.1) and the test's config.yaml text. The automations under test are the real ones, made by the
// builders a test adds (use_static_gem, use_moving_gem, use_restart_run, use_nuke_fleet,
// use_farm_nuke, use_demon_mode, use_workshop_upgrades, or its own); every other id is a
// disabled ScriptedAutomation. Events are kept with the steady-clock instant they were emitted
// at, the clock of the device journal's times. Waits end on events or journal lines, or at 120 s.
//
// In detail: tests/support/simulated_game/ (corvane_test_simulated_game), the battle automations'
// end-to-end harness: Timeline (a thread that moves the simulated device's screen to its successor
// once shown for its hold, through SimulatedDevice::advance_if, a compare-and-set, so a tap's
// change is never overwritten), the battle screens at 1080 × 2400 (the HUD marker, a static gem
// button, the moving gem on its orbit) with their templates, and BattleEngine: the whole engine on
// the story's clock over a real store, the test's config.yaml and the registry factory of
// ScriptedRegistry, whose per-id builders make the automations under test real and leave every
// other id a disabled ScriptedAutomation; events stamped on the steady clock of the journal. Its
// cases are in tests/automations/device (side by side), the app watchdog's beside the gem claims'
// (the game's process, its launches and crashes, the lock screen and an absent device, on the
// simulated device's own screens). ScriptedInputPort (tests/support/automations) answers scripted
// replies and records every gesture.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adb/capture_fallback.hpp"
#include "automations/battle/nuke_fleet.hpp"
#include "automations/claims/claim_weekly_gems.hpp"
#include "automations/input_port.hpp"
#include "common/clock.hpp"
#include "db/database.hpp"
#include "engine/automation_engine.hpp"
#include "engine/capture/capture_link.hpp"
#include "engine/control.hpp"
#include "engine/engine_fixture.hpp"
#include "engine/event_sink.hpp"
#include "json/value.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/fake_adb/simulated_device.hpp"
#include "support/recording_health.hpp"
#include "support/simulated_game/story_clock.hpp"
#include "support/store_fixture.hpp"

namespace corvane::test {

// How long one step of a story on the simulated game may wait, on the real clock, for what it
// needs. The story's own time slows while it waits for a processor, so on a loaded machine a step
// that takes 30 s alone can take a few minutes (stories beside stress-ng took up to 220 s); a wait
// ends as soon as its event comes, and ctest's 600 s per story stays above it.
inline constexpr std::chrono::seconds battle_deadline{400};

struct StampedEvent {
    std::string name;
    json::Value payload;
    std::chrono::steady_clock::time_point at;
};

class StampingSink final : public engine::EngineEventSink {
public:
    common::Result<void> emit(std::string_view name, const json::Value& payload) override;
    std::vector<StampedEvent> events() const;
    // Waits until `ready` holds for the events so far (checked under the lock); false at the
    // deadline.
    bool wait(const std::function<bool(const std::vector<StampedEvent>&)>& ready,
              std::chrono::steady_clock::duration deadline = battle_deadline);

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<StampedEvent> events_;
};

// Makes `id` in `registry` the real automation over `clock` and `port`: static_gem (with `seed`
// for its delays), moving_gem, restart_run, nuke_fleet (`fleet` pointed at it once built),
// farm_nuke, demon_mode, farm_demon_mode, workshop_upgrades or claim_daily_gems. False for any
// other id.
bool use_battle_automation(engine::testing::ScriptedRegistry& registry, std::string_view id,
                           std::shared_ptr<common::Clock> clock,
                           std::shared_ptr<automations::InputPort> port,
                           std::optional<std::uint64_t> seed = std::nullopt,
                           automations::NukeFleet** fleet = nullptr);

// The engine as the program builds it from config.yaml's text (which must parse), with the
// engine thread capturing over `link`.
engine::SharedEngine make_battle_engine(std::string_view config_yaml,
                                        std::shared_ptr<engine::EngineEventSink> sink,
                                        std::shared_ptr<db::Database> database,
                                        std::shared_ptr<common::Clock> clock,
                                        std::shared_ptr<engine::capture::CaptureLink> link,
                                        std::shared_ptr<common::HealthSink> health,
                                        const engine::RegistryFactory& factory);

class BattleEngine {
public:
    explicit BattleEngine(std::string config_yaml);
    ~BattleEngine();
    BattleEngine(const BattleEngine&) = delete;
    BattleEngine& operator=(const BattleEngine&) = delete;

    SimulatedDevice& device() { return scenario.device(); }
    void store_setting(std::string_view key, const json::Value& value);

    // The real automations under test; before build().
    void use_static_gem(std::optional<std::uint64_t> seed = std::nullopt);
    void use_moving_gem();
    void use_restart_run();
    // nuke_fleet over the engine's wave tracker; `nuke_fleet` points at it once built.
    void use_nuke_fleet();
    void use_farm_nuke();
    // demon_mode, or farm_demon_mode with `farm`, with the config text's section.
    void use_demon_mode(bool farm);
    void use_workshop_upgrades();
    // claim_daily_gems over the engine's database.
    void use_claim_daily_gems();
    // claim_weekly_gems over the engine's database and the device's adb commands, its week from
    // `period` (weekly_period_from).
    void use_claim_weekly_gems(automations::WeeklyPeriodQuery period);

    // The engine over the registry factory; the config text must parse.
    void build();
    void start();
    void stop();
    bool toggle_automation(std::string_view id, bool enabled);
    common::Result<engine::Lookup> update_automation_settings(std::string_view id,
                                                              const json::Value& patch);

    // The emitted payloads whose "event" is `kind`, in order.
    std::vector<StampedEvent> events_of(std::string_view kind) const;
    bool wait_for_events(std::string_view kind, std::size_t count);
    // Polls the device's journal until `ready` holds for its calls.
    bool wait_for_calls(const std::function<bool(const std::vector<DeviceCall>&)>& ready);
    // The device's tap calls, in order.
    std::vector<DeviceCall> taps() const;
    // One line per device call and per engine event, in time order, for failure messages.
    std::string journal_text() const;

    // Declared in set-up order: the coordinator is fresh before the port and the run are made
    // over it, and the scenario outlives the engine.
    bool coordinator_reset;
    FakeAdbScenario scenario;
    db::testing::StoreFixture files;
    std::shared_ptr<db::Database> database;
    std::shared_ptr<common::Clock> clock = std::make_shared<StoryClock>();
    adb::CaptureFallbackMap fallback;
    std::shared_ptr<engine::capture::CaptureLink> link;
    std::shared_ptr<automations::InputPort> port;
    std::shared_ptr<StampingSink> sink = std::make_shared<StampingSink>();
    std::shared_ptr<RecordingHealthSink> health = std::make_shared<RecordingHealthSink>();
    engine::testing::ScriptedRegistry registry;
    automations::NukeFleet* nuke_fleet = nullptr;  // owned by the engine's registry
    std::string config_text;
    engine::SharedEngine engine;
};

}  // namespace corvane::test
