// nuke_fleet's schedule: the fleet table, the target wave of each schedule after a reference
// wave, and the tier options of the settings form.

#include "automations/battle/nuke_fleet_schedule.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::automations {
namespace {

// The answer is the first scheduled wave strictly after the reference: tier 14 gives 2495 after
// 2494 but 3495 after 2495. With the bonus on, the nearer of the two kinds wins, so 11800 is
// followed by 11850 and without it by 12495.
TEST(NukeFleetSchedule, TargetWaves) {
    struct Case {
        std::string what;
        FleetMode mode;
        std::string tier;
        bool include_bonus;
        // first and interval count only in custom mode, where 2500 and 1000 after wave 4600 give
        // 2500 + 3 * 1000 = 5500. The table rows pass 0 for both.
        std::int64_t first;
        std::int64_t interval;
        // The wave the search starts after; 0 stands for a run in which nothing has fired yet.
        std::int64_t reference;
        // Empty when there is no target: a tier text that matches no row exactly, an interval of
        // 0, or a next wave too large for 64 bits.
        std::optional<std::int64_t> target;
    };
    // With a reference ten below this limit, the next step of a million would pass the largest
    // value; the function must answer with nothing and not wrap round to a negative wave.
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const std::vector<Case> cases = {
        {"tier 14, nothing fired", FleetMode::fleet_table, "14", true, 0, 0, 0, 2495},
        {"tier 14 after 2495", FleetMode::fleet_table, "14", true, 0, 0, 2495, 3495},
        {"tier 14 after 2494", FleetMode::fleet_table, "14", true, 0, 0, 2494, 2495},
        {"tier 14 after 11800: the bonus", FleetMode::fleet_table, "14", true, 0, 0, 11800, 11850},
        {"tier 14 after 11800 without bonus", FleetMode::fleet_table, "14", false, 0, 0, 11800,
         12495},
        {"tier 18 after 10749", FleetMode::fleet_table, "18", true, 0, 0, 10749, 10750},
        {"tier 18 after 10750", FleetMode::fleet_table, "18", true, 0, 0, 10750, 10795},
        {"legends", FleetMode::fleet_table, "legends", true, 0, 0, 0, 895},
        {"legends after 895", FleetMode::fleet_table, "legends", true, 0, 0, 895, 925},
        {"tier 1 has no bonus", FleetMode::fleet_table, "1", true, 0, 0, 15000, 15100},
        {"tier 25: no row", FleetMode::fleet_table, "25", true, 0, 0, 0, std::nullopt},
        {"no tier", FleetMode::fleet_table, "", true, 0, 0, 0, std::nullopt},
        {"\"Legends\": no row", FleetMode::fleet_table, "Legends", true, 0, 0, 0, std::nullopt},
        {"\"01\": no row", FleetMode::fleet_table, "01", true, 0, 0, 0, std::nullopt},
        {"custom after 4600", FleetMode::custom, "14", true, 2500, 1000, 4600, 5500},
        {"custom, nothing fired", FleetMode::custom, "", true, 2500, 1000, 0, 2500},
        {"custom ignores the tier's bonus", FleetMode::custom, "14", true, 10, 100000, 11800,
         100010},
        {"custom interval 0", FleetMode::custom, "", true, 2500, 0, 0, std::nullopt},
        {"a wave beyond 64 bits", FleetMode::custom, "", true, 1, 1000000, max - 10, std::nullopt},
        {"a negative reference", FleetMode::fleet_table, "20", true, 0, 0, -40, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(nuke_fleet_target_wave(c.mode, c.tier, c.include_bonus, c.first, c.interval,
                                         c.reference),
                  c.target);
    }
}

TEST(NukeFleetSchedule, TheTableAndItsTierOptions) {
    const auto& rows = fleet_schedule();
    // Fatal on a mismatch, because the loop and the line after it index rows up to 24.
    ASSERT_EQ(rows.size(), 25u);
    // Row i holds tier i + 1, so index 0 is tier 1 and index 23 is tier 24; legends comes last.
    for (std::size_t i = 0; i < 24; ++i)
        EXPECT_EQ(rows[i].tier, std::to_string(i + 1));
    EXPECT_EQ(rows[24].tier, "legends");
    ASSERT_TRUE(fleet_row("14"));
    EXPECT_EQ(fleet_row("14")->bonus, std::optional<std::int64_t>(11750));
    EXPECT_FALSE(fleet_row("0"));

    // One option for each table row in the same order. The value is the row's exact tier text,
    // which is what the lookup needs: legends in lower case, though its label has a capital.
    const json::Value options = nuke_tier_options();
    ASSERT_EQ(options.size(), 25u);
    EXPECT_EQ(json::to_compact_text(options[0]), R"({"label":"Tier 1","value":"1"})");
    EXPECT_EQ(json::to_compact_text(options[23]), R"({"label":"Tier 24","value":"24"})");
    EXPECT_EQ(json::to_compact_text(options[24]), R"({"label":"Legends","value":"legends"})");
}

}  // namespace
}  // namespace corvane::automations
