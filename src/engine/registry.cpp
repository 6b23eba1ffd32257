/*
 * Builds the engine and keeps its battle-mode switches from conflicting. build_engine creates the
 * shared parts, has the factory make the automations from them, loads the stored switches and
 * settings, and last resolves conflicts among those switches. set_automation_enabled applies a
 * switch with its exclusions, both at start-up and for later toggles, writing the database first
 * and the objects after. Nothing here locks the list it is given: a caller working on the shared
 * one holds its lock.
 */
#include "engine/registry.hpp"

#include <array>
#include <string>
#include <utility>

#include "db/settings.hpp"
#include "detector/gem_detector.hpp"
#include "game_state/tracker.hpp"
#include "wave_tracker/wave_tracker.hpp"

namespace corvane::engine {
namespace {

// The tables mirror each other: when one id lists another, the other lists it back, so the one
// switched on last wins. demon_mode conflicts only with farm_demon_mode and may stay on beside
// nuke_fleet or farm_nuke. A new pair has to be entered on both sides.
constexpr std::array<std::string_view, 1> excluded_by_demon_mode{"farm_demon_mode"};
constexpr std::array<std::string_view, 2> excluded_by_nuke_fleet{"farm_nuke", "farm_demon_mode"};
constexpr std::array<std::string_view, 2> excluded_by_farm_nuke{"nuke_fleet", "farm_demon_mode"};
constexpr std::array<std::string_view, 3> excluded_by_farm_demon_mode{"farm_nuke", "nuke_fleet",
                                                                      "demon_mode"};

// The ids whose switch decides the start-up exclusions, in the order they are looked at.
constexpr std::array<std::string_view, 3> startup_exclusion_ids{"farm_demon_mode", "nuke_fleet",
                                                                "farm_nuke"};

std::string enabled_key(std::string_view id) {
    return "automation." + std::string(id) + ".enabled";
}

// update_automation_settings builds this key by itself, so the two spellings must stay equal.
std::string settings_key(std::string_view id) {
    return "automation." + std::string(id) + ".settings";
}

bool is_excluded(std::span<const std::string_view> excluded, std::string_view id) {
    for (std::string_view other : excluded) {
        if (other == id)
            return true;
    }
    return false;
}

// The stored switch and settings of one automation; an unreadable or ill-typed value is passed
// over.
void apply_stored_values(automations::Automation& automation, db::Database& database) {
    const std::string_view id = automation.id();
    // The two reads are independent: without a usable stored switch the automation keeps its own
    // value, and its settings are still loaded.
    auto enabled = db::get_setting(database, enabled_key(id));
    if (enabled && enabled->has_value() && (*enabled)->is_boolean())
        automation.set_enabled((*enabled)->get<bool>());
    auto settings = db::get_setting(database, settings_key(id));
    if (settings && settings->has_value() && (*settings)->is_object())
        automation.apply_settings(**settings);
    engine_log()->info("Registered automation: {} (enabled={})", id,
                       automation.enabled() ? "true" : "false");
}

// At most one of farm_demon_mode, nuke_fleet and farm_nuke stays on, and demon_mode never with
// farm_demon_mode: the first of the three that is on is switched on again with its exclusions.
void apply_startup_exclusions(AutomationList& automations, db::Database& database) {
    // One automation settles it, since its exclusions cover the later ids and the earlier ones
    // were off or absent. With farm_demon_mode off and the other two on, nuke_fleet is kept,
    // farm_nuke goes off and the loop returns.
    for (std::string_view id : startup_exclusion_ids) {
        automations::Automation* automation = find_automation(automations, id);
        if (automation == nullptr || !automation->enabled())
            continue;
        auto outcome = set_automation_enabled(automations, database, id, true);
        // A failed write has changed nothing in memory, so the exclusions are applied here by
        // hand; the stored switches still conflict and are resolved again at the next build.
        if (!outcome) {
            const auto excluded = battle_mode_exclusions(id);
            for (auto& other : automations) {
                if (is_excluded(excluded, other->id()))
                    other->set_enabled(false);
            }
            engine_log()->error("Could not persist {} exclusions: {}", id, outcome.error());
        }
        return;
    }
}

}  // namespace

// The pointer borrows from the list, so one taken from the shared list is for use only while that
// list's lock is held.
automations::Automation* find_automation(AutomationList& automations, std::string_view id) {
    for (auto& automation : automations) {
        if (automation->id() == id)
            return automation.get();
    }
    return nullptr;
}

std::span<const std::string_view> battle_mode_exclusions(std::string_view id) {
    if (id == "demon_mode")
        return excluded_by_demon_mode;
    if (id == "nuke_fleet")
        return excluded_by_nuke_fleet;
    if (id == "farm_nuke")
        return excluded_by_farm_nuke;
    if (id == "farm_demon_mode")
        return excluded_by_farm_demon_mode;
    return {};
}

common::Result<Lookup> set_automation_enabled(AutomationList& automations, db::Database& database,
                                              std::string_view id, bool enabled) {
    if (find_automation(automations, id) == nullptr)
        return Lookup::not_found;
    const auto excluded =
        enabled ? battle_mode_exclusions(id) : std::span<const std::string_view>{};

    // Enabling nuke_fleet writes three keys: its own as true, farm_nuke and farm_demon_mode as
    // false, whether or not the list holds those two. Disabling writes one key and switches
    // nothing else back on.
    db::SettingsPatch patch;
    patch[enabled_key(id)] = enabled;
    for (std::string_view other : excluded)
        patch[enabled_key(other)] = false;
    auto stored = db::set_settings(database, patch);
    if (!stored)
        return common::fail(stored.error());

    for (auto& automation : automations) {
        if (automation->id() == id)
            automation->set_enabled(enabled);
        else if (is_excluded(excluded, automation->id()))
            automation->set_enabled(false);
    }
    return Lookup::found;
}

AutomationEngine build_engine(EngineServices services, const resources::YamlValue& config,
                              const RegistryFactory& make_registry) {
    AutomationEngine engine;
    engine.app = std::move(services.app);
    engine.db = std::move(services.db);
    engine.clock = std::move(services.clock);
    engine.thread_body = std::move(services.thread_body);
    engine.thread_starter = std::move(services.thread_starter);
    if (services.health)
        engine.health = std::move(services.health);

    engine.gem_detector = std::make_shared<common::PoisonMutex<detector::GemDetector>>(
        detector::build_detector(config));
    engine.wave_tracker = std::make_shared<common::PoisonMutex<wave_tracker::WaveTracker>>();
    engine.game_state_tracker =
        std::make_shared<common::PoisonMutex<game_state::GameStateTracker>>();
    engine.tick_counters = std::make_shared<common::PoisonMutex<TickCounters>>();
    engine.perception = std::make_shared<common::PoisonMutex<json::Value>>(json::Value::object());
    engine.running = std::make_shared<std::atomic<bool>>(false);
    engine.descriptors = std::make_shared<common::PoisonMutex<DescriptorList>>();
    engine.last_error = std::make_shared<common::PoisonMutex<std::optional<std::string>>>();

    // Comes after the shared parts because the automations receive the engine's own detector and
    // wave tracker. RegistryParts holds `config` by reference, so whatever keeps it depends on the
    // caller's document staying alive.
    engine.registry =
        make_registry(RegistryParts{engine.db, config, engine.gem_detector, engine.wave_tracker});
    for (auto& automation : engine.registry)
        apply_stored_values(*automation, *engine.db);
    // Runs last because it judges the switches by the values just loaded.
    apply_startup_exclusions(engine.registry, *engine.db);
    return engine;
}

}  // namespace corvane::engine
