/*
 * Checks the JSON form of a guild screen by comparing compact text, first for a default screen and
 * then for one with a contribution, a reset time and two chests.
 */
#include "guild_rewards/records.hpp"

#include <gtest/gtest.h>

#include "json/value.hpp"

namespace corvane::guild_rewards {
namespace {

TEST(GuildRecords, DefaultScreenWritesEveryKey) {
    // Comparing the whole text pins the key order, which is alphabetical, and the rule that an
    // absent value is written as null and not left out. No chests gives an empty list.
    EXPECT_EQ(json::to_compact_text(guild_screen_json(GuildScreen{})),
              R"({"chat_notification":false,"chat_selected":false,"chat_tab":null,"chests":[],)"
              R"("contribution":null,"entry":null,"in_guild":false,"members_selected":false,)"
              R"("members_tab":null,"notification":false,"reset_in_secs":null,)"
              R"("return_to_game":null,"reward_skip":null})");
}

TEST(GuildRecords, ChestsInListOrderWithTheirStates) {
    GuildScreen screen;
    screen.contribution = 640;
    screen.reset_in_secs = 86'400;
    screen.chests = {
        GuildChest{100, RewardState::claimed, std::nullopt},
        GuildChest{250, RewardState::available, common::Target{common::Bounds{5, 6, 7, 8}, 0.9}},
    };
    const json::Value written = guild_screen_json(screen);
    EXPECT_EQ(written["contribution"], 640u);
    EXPECT_EQ(written["reset_in_secs"], 86'400u);
    // States are written as words, and a chest without a target keeps the key with null.
    EXPECT_EQ(json::to_compact_text(written["chests"]),
              R"([{"milestone":100,"state":"claimed","target":null},)"
              R"({"milestone":250,"state":"available","target":{"bounds":{"height":8,"width":7,)"
              R"("x":5,"y":6},"confidence":0.9}}])");
}

}  // namespace
}  // namespace corvane::guild_rewards
