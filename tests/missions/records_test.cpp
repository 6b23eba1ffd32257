/*
 * Pins the JSON text of the missions records as compact strings, so a renamed key, a changed order
 * or a dropped null shows up as a failure. The first test checks each state's name together with
 * the writer that puts it in an object. The other two pass a default and a filled MissionsScreen
 * through missions_screen_json.
 */
#include "missions/records.hpp"

#include <string>

#include <gtest/gtest.h>

#include "json/value.hpp"

namespace corvane::missions {
namespace {

TEST(MissionsRecords, RewardStateNames) {
    const struct {
        RewardState state;
        const char* name;
    } cases[] = {
        {RewardState::locked, "locked"},
        {RewardState::available, "available"},
        {RewardState::claimed, "claimed"},
        {RewardState::unknown, "unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reward_state_name(c.state), c.name);
        json::Value object = json::Value::object();
        ser_field_reward_state(object, "state", c.state);
        EXPECT_EQ(json::to_compact_text(object), std::string(R"({"state":")") + c.name + "\"}");
    }
}

TEST(MissionsRecords, DefaultScreenWritesEveryKey) {
    // Unset values are written as null and the empty list as [], so no key is left out, and the
    // keys come out in alphabetical order.
    EXPECT_EQ(
        json::to_compact_text(missions_screen_json(MissionsScreen{})),
        R"({"completed":null,"daily_claim":null,"daily_layout":0,"daily_viewport":null,)"
        R"("in_missions":false,"menu":null,"menu_notification":false,"menu_open":false,)"
        R"("missions_entry":null,"missions_notification":false,"return_to_game":null,)"
        R"("reward_skip":null,"settings_close":null,"weekly_rewards":[],"weekly_ribbon":null})");
}

TEST(MissionsRecords, WeeklyRewardsInRibbonOrder) {
    MissionsScreen screen;
    screen.completed = 12;
    // Milestone 10 stands before 5 and must stay first in the output, which shows that the rewards
    // are written as given and not sorted.
    screen.weekly_rewards = {
        WeeklyReward{10, RewardState::available, common::Target{common::Bounds{1, 2, 3, 4}, 0.5},
                     -7},
        WeeklyReward{5, RewardState::unknown, std::nullopt, 40},
    };
    const json::Value written = missions_screen_json(screen);
    EXPECT_EQ(written["completed"], 12u);
    EXPECT_EQ(json::to_compact_text(written["weekly_rewards"]),
              R"([{"milestone":10,"state":"available","target":{"bounds":{"height":4,"width":3,)"
              R"("x":1,"y":2},"confidence":0.5},"x":-7},)"
              R"({"milestone":5,"state":"unknown","target":null,"x":40}])");
}

}  // namespace
}  // namespace corvane::missions
