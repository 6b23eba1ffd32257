#pragma once
// The missions reader's records: the state of a milestone reward box, one box of the weekly
// ribbon, and what the side menu and the missions screen showed; with their JSON form.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/geometry.hpp"
#include "common/target.hpp"
#include "json/value.hpp"

namespace corvane::missions {

// How a milestone reward box was recognised, in declared order.
enum class RewardState { locked, available, claimed, unknown };

// "locked", "available", "claimed" or "unknown".
std::string_view reward_state_name(RewardState state);

// One box of the weekly ribbon.
struct WeeklyReward {
    std::uint32_t milestone = 0;  // read under the box: 5, 10, ..., 35
    RewardState state = RewardState::unknown;
    std::optional<common::Target> target;  // the matched box (locked, available, claimed)
    std::int32_t x = 0;                    // centre of the milestone number, frame pixels
};

struct MissionsScreen {
    std::optional<common::Target> menu;  // the menu button, or its close control while open
    bool menu_open = false;
    bool menu_notification = false;
    std::optional<common::Target> missions_entry;
    bool missions_notification = false;
    bool in_missions = false;
    std::optional<std::uint32_t> completed;  // N of N/35
    std::optional<common::Target> return_to_game;
    std::optional<common::Target> daily_claim;
    std::optional<common::Bounds> daily_viewport;
    std::uint64_t daily_layout = 0;  // fingerprint of the daily list area; 0 when not read
    std::optional<common::Bounds> weekly_ribbon;
    std::vector<WeeklyReward> weekly_rewards;  // left to right
    std::optional<common::Target> reward_skip;
    std::optional<common::Target> settings_close;
};

// {"milestone","state","target","x"}
json::Value weekly_reward_json(const WeeklyReward& reward);
json::Value missions_screen_json(const MissionsScreen& screen);

void ser_field_reward_state(json::Value& object, std::string_view key, RewardState state);
void ser_field_weekly_rewards(json::Value& object, std::string_view key,
                              const std::vector<WeeklyReward>& rewards);

}  // namespace corvane::missions
