/*
 * Runs an engine against a simulated device and lets a test choose its automations, steer it and
 * look back at what happened. The use_ methods put builders into a registry, build() turns that
 * registry, the config text and the shared services into an engine, and start() sets it going, so
 * the calls have to come in that order. Device calls are recorded by the scenario, engine events
 * by StampingSink, which stamps them with the steady clock. The waiting methods block until one of
 * the two records meets a condition, and journal_text() merges both into one timeline.
 */
#include "support/simulated_game/battle_engine.hpp"

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "adb/devices.hpp"
#include "adb/input_coordinator.hpp"
#include "automations/battle/demon_mode.hpp"
#include "automations/battle/farm_nuke.hpp"
#include "automations/battle/moving_gem.hpp"
#include "automations/battle/restart_run.hpp"
#include "automations/battle/static_gem.hpp"
#include "automations/claims/claim_daily_gems.hpp"
#include "automations/claims/claim_store.hpp"
#include "automations/registry_table.hpp"
#include "automations/upkeep/workshop_upgrades.hpp"
#include "db/settings.hpp"
#include "engine/lifecycle.hpp"
#include "engine/registry.hpp"
#include "engine/runtime/engine_thread.hpp"
#include "resources/yaml_view.hpp"

namespace corvane::test {

using namespace std::chrono_literals;

common::Result<void> StampingSink::emit(std::string_view name, const json::Value& payload) {
    {
        std::lock_guard held(mutex_);
        // The time is taken under the lock, so the order in events_ is also time order;
        // journal_text() relies on that when it merges events with device calls.
        events_.push_back({std::string(name), payload, std::chrono::steady_clock::now()});
    }
    // Notified after the lock is released, so a woken waiter does not run straight into a mutex
    // still held here.
    changed_.notify_all();
    return {};
}

std::vector<StampedEvent> StampingSink::events() const {
    std::lock_guard held(mutex_);
    return events_;
}

// The condition is tested before the first sleep, so events already recorded count, and once more
// at the deadline, whose result is returned. It runs with mutex_ held: it should look only at the
// vector it is given, since calling events() from it would lock the same mutex again.
bool StampingSink::wait(const std::function<bool(const std::vector<StampedEvent>&)>& ready,
                        std::chrono::steady_clock::duration deadline) {
    std::unique_lock held(mutex_);
    return changed_.wait_for(held, deadline, [&] { return ready(events_); });
}

// Members are initialised in the order of their declaration, not of this list. So
// coordinator_reset, whose comma expression runs the reset and then yields true, has to stay
// declared before port, which takes the shared coordinator; likewise files before database, and
// fallback and clock before link.
BattleEngine::BattleEngine(std::string config_yaml)
    : coordinator_reset((adb::testing::reset_input_coordinator(), true)),
      database(files.open()),
      link(std::make_shared<engine::capture::DeviceCaptureLink>(
          adb::RawCaptureContext{fallback, *clock, &adb::default_device})),
      port(std::make_shared<automations::CoordinatorInputPort>(adb::input_coordinator())),
      config_text(std::move(config_yaml)) {
    // Stored here so that the values are in the database before build() hands it to the engine.
    store_setting("adb_device", "SIM123");
    store_setting("detector_backend", "legacy");
    store_setting("poll_interval", 0.1);
}

// The engine is null when build() never ran. The inner block ends the guard before engine.reset(),
// which may destroy the very lock the guard holds. The coordinator is reset last, once this object
// has let its engine go, so the next test does not inherit its state.
BattleEngine::~BattleEngine() {
    if (engine) {
        auto held = engine->lock_ignoring_poison();
        engine::stop_engine(*held);
    }
    engine.reset();
    adb::testing::reset_input_coordinator();
}

// Throws on a failed write, so a test stops at its setup instead of running on with other settings
// than it asked for.
void BattleEngine::store_setting(std::string_view key, const json::Value& value) {
    auto stored = db::set_setting(*database, key, value);
    if (!stored)
        throw std::runtime_error("set_setting: " + stored.error());
}

// Only records how to make the automation; the builder runs later, when an engine is built, and
// gets the detector, database and config from that engine's parts. The builders hold their own
// shared pointers to clock and port for that reason. The seed matters to static_gem alone and
// fleet to nuke_fleet alone. An unknown id returns false and leaves the registry as it was.
bool use_battle_automation(engine::testing::ScriptedRegistry& registry, std::string_view id,
                           std::shared_ptr<common::Clock> clock,
                           std::shared_ptr<automations::InputPort> port,
                           std::optional<std::uint64_t> seed, automations::NukeFleet** fleet) {
    engine::testing::AutomationBuilder builder;
    if (id == "static_gem") {
        builder = [clock, port, seed](const engine::RegistryParts& parts) {
            return automations::make_static_gem(parts.gem_detector, clock, port, parts.config,
                                                seed);
        };
    } else if (id == "moving_gem") {
        builder = [clock, port](const engine::RegistryParts& parts) {
            return automations::make_moving_gem(parts.gem_detector, clock, port, parts.config);
        };
    } else if (id == "restart_run") {
        builder = [clock, port](const engine::RegistryParts&) {
            return automations::make_restart_run(clock, port);
        };
    } else if (id == "workshop_upgrades") {
        builder = [clock, port](const engine::RegistryParts&) {
            return automations::make_workshop_upgrades(clock, port);
        };
    } else if (id == "farm_nuke") {
        builder = [clock, port](const engine::RegistryParts&) {
            return automations::make_farm_nuke(clock, port);
        };
    } else if (id == "nuke_fleet") {
        builder = [clock, port, fleet](const engine::RegistryParts& parts) {
            auto made = automations::new_nuke_fleet(parts.db, parts.wave_tracker, parts.config,
                                                    clock, port);
            // The caller's pointer is filled when the builder runs, not when it is registered, so
            // its target must still exist then. It does not own the fleet: ownership leaves with
            // the returned object, and the pointer is good only as long as that lives.
            if (fleet)
                *fleet = made.get();
            return made;
        };
    } else if (id == automations::claim_daily_gems_id) {
        builder = [clock, port](const engine::RegistryParts& parts) {
            return automations::new_claim_daily_gems(parts.db, clock, port);
        };
    } else if (id == automations::demon_mode_id(false) || id == automations::demon_mode_id(true)) {
        // Both demon mode ids share this branch, and the flag is worked out from the id now,
        // because id is a view that may be gone when the builder runs.
        const bool farm = id == automations::demon_mode_id(true);
        builder = [clock, port, farm](const engine::RegistryParts& parts) {
            return automations::make_demon_mode(clock, port, farm, parts.config);
        };
    } else {
        return false;
    }
    // Assigning by key means a second registration under the same id replaces the first.
    registry.builders[std::string(id)] = std::move(builder);
    return true;
}

void BattleEngine::use_static_gem(std::optional<std::uint64_t> seed) {
    use_battle_automation(registry, "static_gem", clock, port, seed);
}

void BattleEngine::use_moving_gem() {
    use_battle_automation(registry, "moving_gem", clock, port);
}

void BattleEngine::use_restart_run() {
    use_battle_automation(registry, "restart_run", clock, port);
}

void BattleEngine::use_workshop_upgrades() {
    use_battle_automation(registry, "workshop_upgrades", clock, port);
}

void BattleEngine::use_farm_nuke() {
    use_battle_automation(registry, "farm_nuke", clock, port);
}

// The nuke_fleet member is set during build(), so a test can use it only after that.
void BattleEngine::use_nuke_fleet() {
    use_battle_automation(registry, "nuke_fleet", clock, port, std::nullopt, &nuke_fleet);
}

void BattleEngine::use_claim_daily_gems() {
    use_battle_automation(registry, automations::claim_daily_gems_id, clock, port);
}

// Registers its builder directly, since it needs a period query that use_battle_automation has no
// parameter for. The captures are copies of the members rather than this, and the lambda is not
// mutable, so period stays intact if the builder runs again.
void BattleEngine::use_claim_weekly_gems(automations::WeeklyPeriodQuery period) {
    registry.builders[std::string(automations::claim_weekly_gems_id)] =
        [clock = clock, port = port,
         period = std::move(period)](const engine::RegistryParts& parts) {
            return automations::make_claim_weekly_gems(
                clock, port, std::make_shared<automations::DatabaseClaimStore>(parts.db), period,
                automations::production_weekly_device_ops());
        };
}

void BattleEngine::use_demon_mode(bool farm) {
    use_battle_automation(registry, automations::demon_mode_id(farm), clock, port);
}

engine::SharedEngine make_battle_engine(std::string_view config_yaml,
                                        std::shared_ptr<engine::EngineEventSink> sink,
                                        std::shared_ptr<db::Database> database,
                                        std::shared_ptr<common::Clock> clock,
                                        std::shared_ptr<engine::capture::CaptureLink> link,
                                        std::shared_ptr<common::HealthSink> health,
                                        const engine::RegistryFactory& factory) {
    // Parsed before any service is moved, so a malformed config throws before an engine or its
    // thread body is put together.
    auto config = resources::YamlValue::parse(config_yaml);
    if (!config)
        throw std::runtime_error("config.yaml: " + config.error());
    engine::runtime::EngineThreadParts parts;
    // The capture link travels in the thread's parts, not in the services, and must be in place
    // before engine_thread_body() takes them.
    parts.capture_link = std::move(link);
    engine::EngineServices services{
        .app = std::move(sink),
        .db = std::move(database),
        .clock = std::move(clock),
        .thread_body = engine::runtime::engine_thread_body(std::move(parts)),
        .health = std::move(health),
    };
    return engine::share_engine(engine::build_engine(std::move(services), *config, factory));
}

// Passes copies of the shared pointers, so the test keeps its own hold on the sink and clock. Has
// to run before start(), stop(), toggle_automation() or update_automation_settings(), which use
// engine without a null check.
void BattleEngine::build() {
    engine =
        make_battle_engine(config_text, sink, database, clock, link, health, registry.factory());
}

void BattleEngine::start() {
    // The engine functions work on the engine already unlocked from its shared wrapper, so the
    // guard has to live until the call returns; the methods below do the same.
    auto held = engine->lock_ignoring_poison();
    engine::start_engine(*held);
}

void BattleEngine::stop() {
    auto held = engine->lock_ignoring_poison();
    engine::stop_engine(*held);
}

bool BattleEngine::toggle_automation(std::string_view id, bool enabled) {
    auto held = engine->lock_ignoring_poison();
    return engine::toggle_automation(*held, id, enabled);
}

common::Result<engine::Lookup> BattleEngine::update_automation_settings(std::string_view id,
                                                                        const json::Value& patch) {
    // The patch is copied key by key before the lock is taken, which keeps the locked stretch to
    // the update itself.
    engine::SettingsPatch settings;
    for (const auto& [key, value] : patch.items())
        settings[key] = value;
    auto held = engine->lock_ignoring_poison();
    return engine::update_automation_settings(*held, id, settings);
}

std::vector<StampedEvent> BattleEngine::events_of(std::string_view kind) const {
    std::vector<StampedEvent> matching;
    // events() returns a copy, so moving entries out of it leaves the sink's record whole. The
    // kind is the payload's "event" field, not the emitted name, and is_object() comes first
    // because value() throws on anything else.
    for (auto& event : sink->events())
        if (event.payload.is_object() && event.payload.value("event", "") == kind)
            matching.push_back(std::move(event));
    return matching;
}

// Counts from the sink's first event, not from this call: with two already recorded, waiting for
// one more means passing 3. A count of 0 succeeds at once.
bool BattleEngine::wait_for_events(std::string_view kind, std::size_t count) {
    return sink->wait([&](const std::vector<StampedEvent>& events) {
        std::size_t seen = 0;
        for (const auto& event : events)
            if (event.payload.is_object() && event.payload.value("event", "") == kind)
                ++seen;
        return seen >= count;
    });
}

// Polls, as the list of calls is fetched anew each time and nothing here signals a change.
bool BattleEngine::wait_for_calls(
    const std::function<bool(const std::vector<DeviceCall>&)>& ready) {
    const auto until = std::chrono::steady_clock::now() + battle_deadline;
    while (std::chrono::steady_clock::now() < until) {
        if (ready(device().calls()))
            return true;
        std::this_thread::sleep_for(20ms);
    }
    // One last look, so calls that arrived during the final sleep still count.
    return ready(device().calls());
}

std::vector<DeviceCall> BattleEngine::taps() const {
    std::vector<DeviceCall> taps;
    for (auto& call : scenario.calls()) {
        // A call without a device part is skipped before its action is read.
        if (call.device && call.device->action == "tap")
            taps.push_back(DeviceCall{call.number, call.argv, call.device->action,
                                      call.device->screen, call.device->to, call.start, call.end,
                                      call.exit_code});
    }
    return taps;
}

std::string BattleEngine::journal_text() const {
    // Device calls and the engine's events in the order they came, each at its time since the
    // first call, so a failure shows how the story's screens and the program's steps interleaved.
    const auto calls = scenario.calls();
    const auto events = sink->events();
    std::optional<std::chrono::steady_clock::time_point> origin;
    if (!calls.empty())
        origin = calls.front().start;
    // Time zero is the earlier of the first call and the first event: an event 0.4 s ahead of the
    // first call prints at +0.000s and the call at +0.400s. With neither, origin stays empty and
    // is never read, as both loops have nothing to print.
    if (!events.empty() && (!origin || events.front().at < *origin))
        origin = events.front().at;
    const auto seconds = [&](std::chrono::steady_clock::duration span) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3fs", std::chrono::duration<double>(span).count());
        return std::string(text);
    };
    std::string text;
    std::size_t next_event = 0;
    // next_event carries over between calls, so each event is printed once. An event stamped
    // exactly at a call's start goes before that call.
    const auto events_until = [&](std::optional<std::chrono::steady_clock::time_point> until) {
        for (; next_event < events.size() && (!until || events[next_event].at <= *until);
             ++next_event)
            text += "+" + seconds(events[next_event].at - *origin) + " event " +
                    events[next_event].payload.dump() + "\n";
    };
    for (const auto& call : calls) {
        events_until(call.start);
        // An exit of -1 marks a call with no exit code recorded; one without an end also lacks its
        // duration.
        text += "+" + seconds(call.start - *origin) + " " + call_text(call) + " exit " +
                std::to_string(call.exit_code.value_or(-1));
        if (call.end)
            text += " in " + seconds(*call.end - call.start);
        text += "\n";
    }
    // No limit this time, which prints the events later than the last call's start.
    events_until(std::nullopt);
    return text;
}

}  // namespace corvane::test
