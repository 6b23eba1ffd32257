/*
 * Turns the events screen record into JSON by nesting: the screen's writer hands its rows to the
 * list writer, which calls the row writer for each quest, and that one has the row's claim
 * written. The two field writers at the end add a value to an object the caller owns, while the
 * other three return a new object.
 */
#include "game_state/event_missions_screen.hpp"

#include "json/bounds_fields.hpp"
#include "json/field_writers.hpp"
#include "json/target_fields.hpp"

namespace corvane::game_state {

json::Value medal_claim_json(const MedalClaim& claim) {
    json::Value object = json::Value::object();
    json::ser_field_target(object, "target", claim.target);
    json::write_json_field_u64(object, "medals", claim.medals);
    return object;
}

json::Value event_quest_json(const EventQuest& quest) {
    json::Value object = json::Value::object();
    json::write_json_field_text(object, "key", quest.key);
    json::write_json_field_u32(object, "tier", quest.tier);
    json::write_json_field_u32(object, "tiers", quest.tiers);
    json::ser_field_bounds(object, "bounds", quest.bounds);
    ser_field_medal_claim(object, "claim", quest.claim);
    return object;
}

json::Value event_missions_screen_json(const EventMissionsScreen& screen) {
    json::Value object = json::Value::object();
    json::ser_field_opt_target(object, "entry", screen.entry);
    json::write_json_field_bool(object, "notification", screen.notification);
    json::write_json_field_bool(object, "in_events", screen.in_events);
    json::write_json_field_bool(object, "missions_selected", screen.missions_selected);
    json::ser_field_opt_target(object, "missions_tab", screen.missions_tab);
    json::write_json_field_opt_u64(object, "medals", screen.medals);
    json::write_json_field_opt_text(object, "medal_display", screen.medal_display);
    json::ser_field_opt_target(object, "return_to_game", screen.return_to_game);
    json::ser_field_opt_bounds(object, "viewport", screen.viewport);
    json::write_json_field_u64(object, "layout", screen.layout);
    ser_field_event_quests(object, "quests", screen.quests);
    return object;
}

// A row without a claim gets null under the key, so a reader can tell it from a claim of 0 medals,
// which is still an object with its target.
void ser_field_medal_claim(json::Value& object, std::string_view key,
                           const std::optional<MedalClaim>& claim) {
    json::write_json_field_value(object, key,
                                 claim ? medal_claim_json(*claim) : json::Value(nullptr));
}

// No quests give an empty array rather than null, and the rows keep the order of the vector.
void ser_field_event_quests(json::Value& object, std::string_view key,
                            const std::vector<EventQuest>& quests) {
    json::Value list = json::Value::array();
    for (const auto& quest : quests)
        list.push_back(event_quest_json(quest));
    json::write_json_field_value(object, key, std::move(list));
}

}  // namespace corvane::game_state
