#pragma once
// The fourteen automations in registry order with their exact descriptions, and the ids the
// engine gives a meaning of their own. Every automation's description and the engine's registry
// come from this one table.

#include <array>
#include <optional>
#include <string_view>

namespace corvane::automations {

struct RegistryEntry {
    std::string_view id;
    std::string_view description;
};

inline constexpr std::array<RegistryEntry, 14> registry_table{{
    {"static_gem", "Claims Static gems."},
    {"moving_gem", "Claims Moving gems."},
    {"restart_run", "Restarts the run when a battle ends."},
    {"demon_mode", "Keeps Demon Mode activated whenever it is available."},
    {"nuke_fleet", "Uses Nuke at scheduled fleet waves without ending the run."},
    {"farm_demon_mode",
     "Activates Demon Mode, waits for it to end, then surrenders and restarts the run to repeat. "
     "Equip the Demon Mode card and start a run before enabling."},
    {"farm_nuke",
     "Uses Nuke, then surrenders and restarts the run to repeat. Equip the Nuke card and start a "
     "run before enabling."},
    {"app_watchdog", "Keeps the game running and brings it back if interrupted."},
    {"workshop_upgrades", "Buys your selected Workshop upgrades during a run."},
    {"claim_guild_rewards", "Claims Guild reward chests."},
    {"claim_daily_missions", "Claims completed Daily missions and available weekly rewards."},
    {"claim_event_medals", "Claims medals from completed Event missions."},
    {"claim_weekly_gems", "Claims the free weekly gift through your device\u2019s browser."},
    {"claim_daily_gems", "Claims free daily gems from the in-game store."},
}};

// The ids compared by text.
inline constexpr std::string_view app_watchdog_id = "app_watchdog";
inline constexpr std::string_view workshop_upgrades_id = "workshop_upgrades";
inline constexpr std::string_view static_gem_id = "static_gem";
inline constexpr std::string_view moving_gem_id = "moving_gem";

// The description of a registered id.
std::optional<std::string_view> registry_description(std::string_view id);

// The demon-mode type's entry: farm_demon_mode with the farm flag, demon_mode without.
std::string_view demon_mode_id(bool farm);
std::string_view demon_mode_description(bool farm);

// Ids beginning "claim_" follow the claim rule.
bool is_claim_automation(std::string_view id);

}  // namespace corvane::automations
