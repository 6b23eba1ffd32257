#include "support/simulated_game/battle_engine.hpp"

#include <stdexcept>
#include <thread>
#include <utility>

#include "adb/devices.hpp"
#include "adb/input_coordinator.hpp"
#include "automations/demon_mode.hpp"
#include "automations/farm_nuke.hpp"
#include "automations/moving_gem.hpp"
#include "automations/restart_run.hpp"
#include "automations/static_gem.hpp"
#include "automations/workshop_upgrades.hpp"
#include "db/settings.hpp"
#include "detector/yaml_view.hpp"
#include "engine/lifecycle.hpp"
#include "engine/registry.hpp"
#include "engine/runtime/engine_thread.hpp"

namespace corvane::test {

using namespace std::chrono_literals;

common::Result<void> StampingSink::emit(std::string_view name, const json::Value& payload) {
    {
        std::lock_guard held(mutex_);
        events_.push_back({std::string(name), payload, std::chrono::steady_clock::now()});
    }
    changed_.notify_all();
    return {};
}

std::vector<StampedEvent> StampingSink::events() const {
    std::lock_guard held(mutex_);
    return events_;
}

bool StampingSink::wait(const std::function<bool(const std::vector<StampedEvent>&)>& ready,
                        std::chrono::steady_clock::duration deadline) {
    std::unique_lock held(mutex_);
    return changed_.wait_for(held, deadline, [&] { return ready(events_); });
}

BattleEngine::BattleEngine(std::string config_yaml)
    : coordinator_reset((adb::testing::reset_input_coordinator(), true)),
      database(files.open()),
      link(std::make_shared<engine::capture::DeviceCaptureLink>(
          adb::RawCaptureContext{fallback, *clock, &adb::default_device})),
      port(std::make_shared<automations::CoordinatorInputPort>(adb::input_coordinator())),
      config_text(std::move(config_yaml)) {
    store_setting("adb_device", "SIM123");
    store_setting("detector_backend", "legacy");
    store_setting("poll_interval", 0.1);
}

BattleEngine::~BattleEngine() {
    if (engine) {
        auto held = engine->lock_ignoring_poison();
        engine::stop_engine(*held);
    }
    engine.reset();
    adb::testing::reset_input_coordinator();
}

void BattleEngine::store_setting(std::string_view key, const json::Value& value) {
    auto stored = db::set_setting(*database, key, value);
    if (!stored)
        throw std::runtime_error("set_setting: " + stored.error());
}

void BattleEngine::use_static_gem(std::optional<std::uint64_t> seed) {
    registry.builders["static_gem"] = [this, seed](const engine::RegistryParts& parts) {
        return automations::make_static_gem(parts.gem_detector, clock, port, parts.config, seed);
    };
}

void BattleEngine::use_moving_gem() {
    registry.builders["moving_gem"] = [this](const engine::RegistryParts& parts) {
        return automations::make_moving_gem(parts.gem_detector, clock, port, parts.config);
    };
}

void BattleEngine::use_restart_run() {
    registry.builders["restart_run"] = [this](const engine::RegistryParts&) {
        return automations::make_restart_run(clock, port);
    };
}

void BattleEngine::use_workshop_upgrades() {
    registry.builders["workshop_upgrades"] = [this](const engine::RegistryParts&) {
        return automations::make_workshop_upgrades(clock, port);
    };
}

void BattleEngine::use_farm_nuke() {
    registry.builders["farm_nuke"] = [this](const engine::RegistryParts&) {
        return automations::make_farm_nuke(clock, port);
    };
}

void BattleEngine::use_nuke_fleet() {
    registry.builders["nuke_fleet"] = [this](const engine::RegistryParts& parts) {
        auto fleet =
            automations::new_nuke_fleet(parts.db, parts.wave_tracker, parts.config, clock, port);
        nuke_fleet = fleet.get();
        return fleet;
    };
}

void BattleEngine::use_demon_mode(bool farm) {
    registry.builders[std::string(automations::demon_mode_id(farm))] =
        [this, farm](const engine::RegistryParts& parts) {
            return automations::make_demon_mode(clock, port, farm, parts.config);
        };
}

void BattleEngine::build() {
    auto config = detector::YamlValue::parse(config_text);
    if (!config)
        throw std::runtime_error("config.yaml: " + config.error());
    engine::runtime::EngineThreadParts parts;
    parts.capture_link = link;
    engine::EngineServices services{
        .app = sink,
        .db = database,
        .clock = clock,
        .thread_body = engine::runtime::engine_thread_body(std::move(parts)),
        .health = health,
    };
    engine = engine::share_engine(
        engine::build_engine(std::move(services), *config, registry.factory()));
}

void BattleEngine::start() {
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
    engine::SettingsPatch settings;
    for (const auto& [key, value] : patch.items())
        settings[key] = value;
    auto held = engine->lock_ignoring_poison();
    return engine::update_automation_settings(*held, id, settings);
}

std::vector<StampedEvent> BattleEngine::events_of(std::string_view kind) const {
    std::vector<StampedEvent> matching;
    for (auto& event : sink->events())
        if (event.payload.is_object() && event.payload.value("event", "") == kind)
            matching.push_back(std::move(event));
    return matching;
}

bool BattleEngine::wait_for_events(std::string_view kind, std::size_t count) {
    return sink->wait([&](const std::vector<StampedEvent>& events) {
        std::size_t seen = 0;
        for (const auto& event : events)
            if (event.payload.is_object() && event.payload.value("event", "") == kind)
                ++seen;
        return seen >= count;
    });
}

bool BattleEngine::wait_for_calls(
    const std::function<bool(const std::vector<DeviceCall>&)>& ready) {
    const auto until = std::chrono::steady_clock::now() + battle_deadline;
    while (std::chrono::steady_clock::now() < until) {
        if (ready(device().calls()))
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return ready(device().calls());
}

std::vector<DeviceCall> BattleEngine::taps() const {
    std::vector<DeviceCall> taps;
    for (auto& call : scenario.calls()) {
        if (call.device && call.device->action == "tap")
            taps.push_back(DeviceCall{call.number, call.argv, call.device->action,
                                      call.device->screen, call.device->to, call.start, call.end,
                                      call.exit_code});
    }
    return taps;
}

std::string BattleEngine::journal_text() const {
    std::string text;
    for (const auto& call : scenario.calls()) {
        text += std::to_string(call.number);
        for (const auto& arg : call.argv)
            text += " " + arg;
        if (call.device)
            text += " [" + call.device->action + " on " + call.device->screen.value_or("-") +
                    (call.device->to ? " to " + *call.device->to : "") + "]";
        text += " exit " + std::to_string(call.exit_code.value_or(-1)) + "\n";
    }
    return text;
}

}  // namespace corvane::test
