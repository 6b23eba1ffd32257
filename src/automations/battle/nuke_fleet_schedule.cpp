/*
 * Computes fleet waves from a fixed table and a caller's reference wave. The target function takes
 * its first wave and interval either from the caller or from the tier's row, steps to the first
 * wave of that series past the reference and, for a row with bonus waves, picks the nearer of the
 * two series. Nothing is stored here, so the same arguments give the same wave.
 */
#include "automations/battle/nuke_fleet_schedule.hpp"

#include <algorithm>
#include <string>

namespace corvane::automations {
namespace {

constexpr std::int64_t bonus_every = 100;

constexpr std::array<FleetRow, fleet_row_count> table{{
    {"1", 15000, 100, std::nullopt},
    {"2", 14750, 100, std::nullopt},
    {"3", 14500, 100, std::nullopt},
    {"4", 14250, 100, std::nullopt},
    {"5", 14000, 100, std::nullopt},
    {"6", 13750, 100, std::nullopt},
    {"7", 13500, 100, std::nullopt},
    {"8", 13250, 100, std::nullopt},
    {"9", 13000, 100, std::nullopt},
    {"10", 12750, 100, std::nullopt},
    {"11", 12500, 100, std::nullopt},
    {"12", 12250, 100, std::nullopt},
    {"13", 12000, 100, std::nullopt},
    {"14", 2495, 1000, 11750},
    {"15", 1495, 750, 11500},
    {"16", 995, 500, 11250},
    {"17", 495, 250, 11000},
    {"18", 95, 100, 10750},
    {"19", 45, 50, 10500},
    {"20", 5, 10, 10250},
    {"21", 5, 10, 10000},
    {"22", 5, 10, 10000},
    {"23", 5, 10, 10000},
    {"24", 5, 10, 10000},
    {"legends", 895, 30, std::nullopt},
}};

// The first wave of first, first + every, ... strictly after `reference`.
std::optional<std::int64_t> next_after(std::int64_t first, std::int64_t every,
                                       std::int64_t reference) {
    if (reference < first)
        return first;
    // Whole division counts the steps already taken, and the one added makes the result strictly
    // later: first 2495, every 1000 and reference 3495 give 2 steps and wave 4495, not 3495 again.
    // `every` must be above zero.
    const std::int64_t steps = (reference - first) / every + 1;
    std::int64_t offset = 0;
    std::int64_t next = 0;
    // A custom pair can be as large as 64 bits allow and signed overflow is undefined in C++, so
    // both operations are checked and yield none.
    if (__builtin_mul_overflow(every, steps, &offset) ||
        __builtin_add_overflow(first, offset, &next))
        return std::nullopt;
    return next;
}

}  // namespace

const std::array<FleetRow, fleet_row_count>& fleet_schedule() {
    return table;
}

std::optional<FleetRow> fleet_row(std::string_view tier) {
    const auto found = std::find_if(table.begin(), table.end(),
                                    [&](const FleetRow& row) { return row.tier == tier; });
    if (found == table.end())
        return std::nullopt;
    return *found;
}

std::optional<std::int64_t> nuke_fleet_target_wave(FleetMode mode, std::string_view tier,
                                                   bool include_bonus, std::int64_t first,
                                                   std::int64_t interval, std::int64_t reference) {
    if (mode == FleetMode::custom) {
        if (first < 1 || interval < 1)
            return std::nullopt;
        return next_after(first, interval, reference);
    }
    const std::optional<FleetRow> row = fleet_row(tier);
    if (!row)
        return std::nullopt;
    const std::optional<std::int64_t> next = next_after(row->first, row->every, reference);
    if (!row->bonus || !include_bonus)
        return next;
    const std::optional<std::int64_t> bonus = next_after(*row->bonus, bonus_every, reference);
    // One series may have run out of 64 bits while the other has not. When both exist the nearer
    // wins: tier 14 with reference 11745 has 12495 and the bonus wave 11750, so the result is
    // 11750.
    if (!next || !bonus)
        return next ? next : bonus;
    return std::min(*next, *bonus);
}

json::Value nuke_tier_options() {
    json::Value options = json::Value::array();
    for (const FleetRow& row : table) {
        const std::string tier(row.tier);
        options.push_back(json::Value{{"label", tier == "legends" ? "Legends" : "Tier " + tier},
                                      {"value", tier}});
    }
    return options;
}

}  // namespace corvane::automations
