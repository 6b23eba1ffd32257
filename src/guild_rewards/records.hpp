#pragma once
// The guild reader's records: one contribution chest and what the guild screen showed, with their
// JSON form.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/target.hpp"
#include "json/value.hpp"
#include "missions/records.hpp"

namespace corvane::guild_rewards {

using missions::RewardState;

// One contribution chest.
struct GuildChest {
    std::uint32_t milestone = 0;               // 100, 250, 500 or 750
    RewardState state = RewardState::unknown;  // available, claimed or unknown; never locked
    std::optional<common::Target> target;      // present only when available
};

struct GuildScreen {
    std::optional<common::Target> entry;  // the guild entry in the open side menu
    bool notification = false;
    bool in_guild = false;
    std::optional<common::Target> members_tab;
    std::optional<common::Target> chat_tab;
    bool chat_notification = false;
    bool members_selected = false;
    bool chat_selected = false;
    std::optional<std::uint32_t> contribution;
    std::optional<std::uint64_t> reset_in_secs;
    std::vector<GuildChest> chests;  // by milestone, ascending
    std::optional<common::Target> return_to_game;
    std::optional<common::Target> reward_skip;  // taken from the missions observation
};

// {"milestone","state","target"}
json::Value guild_chest_json(const GuildChest& chest);
json::Value guild_screen_json(const GuildScreen& screen);

void ser_field_guild_chests(json::Value& object, std::string_view key,
                            const std::vector<GuildChest>& chests);

}  // namespace corvane::guild_rewards
