/*
 * Builds the JSON form of a guild screen and its chests, one field at a time. guild_screen_json
 * passes the chest list to ser_field_guild_chests, which in turn converts each chest with
 * guild_chest_json. The records are only read, and the vector's order is kept in the array.
 */
#include "guild_rewards/records.hpp"

#include "json/field_writers.hpp"
#include "json/target_fields.hpp"

namespace corvane::guild_rewards {

json::Value guild_chest_json(const GuildChest& chest) {
    json::Value object = json::Value::object();
    json::write_json_field_u32(object, "milestone", chest.milestone);
    missions::ser_field_reward_state(object, "state", chest.state);
    json::ser_field_opt_target(object, "target", chest.target);
    return object;
}

// The fields are listed by hand, so a member added to GuildScreen does not reach the JSON until it
// gets a line here. The optional members go through the "opt" writers, the flags are written even
// when false.
json::Value guild_screen_json(const GuildScreen& screen) {
    json::Value object = json::Value::object();
    json::ser_field_opt_target(object, "entry", screen.entry);
    json::write_json_field_bool(object, "notification", screen.notification);
    json::write_json_field_bool(object, "in_guild", screen.in_guild);
    json::ser_field_opt_target(object, "members_tab", screen.members_tab);
    json::ser_field_opt_target(object, "chat_tab", screen.chat_tab);
    json::write_json_field_bool(object, "chat_notification", screen.chat_notification);
    json::write_json_field_bool(object, "members_selected", screen.members_selected);
    json::write_json_field_bool(object, "chat_selected", screen.chat_selected);
    json::write_json_field_opt_u32(object, "contribution", screen.contribution);
    json::write_json_field_opt_u64(object, "reset_in_secs", screen.reset_in_secs);
    ser_field_guild_chests(object, "chests", screen.chests);
    json::ser_field_opt_target(object, "return_to_game", screen.return_to_game);
    json::ser_field_opt_target(object, "reward_skip", screen.reward_skip);
    return object;
}

// Without chests the key is still written, with an empty array as its value.
void ser_field_guild_chests(json::Value& object, std::string_view key,
                            const std::vector<GuildChest>& chests) {
    json::Value list = json::Value::array();
    for (const auto& chest : chests)
        list.push_back(guild_chest_json(chest));
    json::write_json_field_value(object, key, std::move(list));
}

}  // namespace corvane::guild_rewards
