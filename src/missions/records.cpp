/*
 * Turns the missions records into JSON objects by handing one field after another to typed
 * writers. The screen's object nests an array of weekly rewards, which is built by running the
 * single-reward conversion over the vector, and that conversion in turn writes its state as a
 * name. No state is kept between calls, so the output depends on the record alone.
 */
#include "missions/records.hpp"

#include "json/bounds_fields.hpp"
#include "json/field_writers.hpp"
#include "json/target_fields.hpp"

namespace corvane::missions {

std::string_view reward_state_name(RewardState state) {
    switch (state) {
        case RewardState::locked:
            return "locked";
        case RewardState::available:
            return "available";
        case RewardState::claimed:
            return "claimed";
        case RewardState::unknown:
            return "unknown";
    }
    // Reached only when the value is none of the four enumerators, for example after a cast from
    // an integer, so such a value still gets a name.
    return "unknown";
}

json::Value weekly_reward_json(const WeeklyReward& reward) {
    json::Value object = json::Value::object();
    json::write_json_field_u32(object, "milestone", reward.milestone);
    ser_field_reward_state(object, "state", reward.state);
    json::ser_field_opt_target(object, "target", reward.target);
    json::write_json_field_i32(object, "x", reward.x);
    return object;
}

json::Value missions_screen_json(const MissionsScreen& screen) {
    json::Value object = json::Value::object();
    json::ser_field_opt_target(object, "menu", screen.menu);
    json::write_json_field_bool(object, "menu_open", screen.menu_open);
    json::write_json_field_bool(object, "menu_notification", screen.menu_notification);
    json::ser_field_opt_target(object, "missions_entry", screen.missions_entry);
    json::write_json_field_bool(object, "missions_notification", screen.missions_notification);
    json::write_json_field_bool(object, "in_missions", screen.in_missions);
    json::write_json_field_opt_u32(object, "completed", screen.completed);
    json::ser_field_opt_target(object, "return_to_game", screen.return_to_game);
    json::ser_field_opt_target(object, "daily_claim", screen.daily_claim);
    json::ser_field_opt_bounds(object, "daily_viewport", screen.daily_viewport);
    // The fingerprint is 64 bits wide, so it needs the u64 writer. A 0 goes out through the same
    // call, and a consumer has to know that it means the list was not read.
    json::write_json_field_u64(object, "daily_layout", screen.daily_layout);
    json::ser_field_opt_bounds(object, "weekly_ribbon", screen.weekly_ribbon);
    ser_field_weekly_rewards(object, "weekly_rewards", screen.weekly_rewards);
    json::ser_field_opt_target(object, "reward_skip", screen.reward_skip);
    json::ser_field_opt_target(object, "settings_close", screen.settings_close);
    return object;
}

// The name is a view of a string literal, so it outlives this call.
void ser_field_reward_state(json::Value& object, std::string_view key, RewardState state) {
    json::write_json_field_str(object, key, reward_state_name(state));
}

void ser_field_weekly_rewards(json::Value& object, std::string_view key,
                              const std::vector<WeeklyReward>& rewards) {
    // Keeps the vector's left to right order. With no rewards the loop adds nothing and the field
    // is still written, as an empty array.
    json::Value list = json::Value::array();
    for (const auto& reward : rewards)
        list.push_back(weekly_reward_json(reward));
    json::write_json_field_value(object, key, std::move(list));
}

}  // namespace corvane::missions
