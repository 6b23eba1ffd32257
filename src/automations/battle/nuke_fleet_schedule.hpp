#pragma once
// nuke_fleet's schedule: the built-in fleet table, one row per game tier, the target wave as a
// pure function of the schedule and the reference wave, and the tier options of its settings form.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "json/value.hpp"

namespace corvane::automations {

struct FleetRow {
    std::string_view tier;
    std::int64_t first = 0;
    std::int64_t every = 0;
    std::optional<std::int64_t> bonus;  // bonus fleets every 100 waves from here on
};

inline constexpr std::size_t fleet_row_count = 25;

// The table in its order: tiers "1" to "24", then "legends".
const std::array<FleetRow, fleet_row_count>& fleet_schedule();

// The row whose tier text is exactly `tier`.
std::optional<FleetRow> fleet_row(std::string_view tier);

enum class FleetMode { fleet_table, custom };

// The first fleet wave strictly after `reference` (0 when nothing was fired): the custom pair
// (`first`, `interval`) without bonus, or the table row of `tier` with its bonus fleets when
// `include_bonus`. No row for the tier, a custom pair below 1 or a wave beyond 64 bits: none.
std::optional<std::int64_t> nuke_fleet_target_wave(FleetMode mode, std::string_view tier,
                                                   bool include_bonus, std::int64_t first,
                                                   std::int64_t interval, std::int64_t reference);

// One option per table row in order: {"label": "Tier {tier}" or "Legends", "value": tier}.
json::Value nuke_tier_options();

}  // namespace corvane::automations
