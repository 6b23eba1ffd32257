/*
 * Turns the battle-run record into one JSON object and gives the button states their text names.
 * The object writer fills its fields one after another, passing the two states through the field
 * helpers at the end, which look up the name and write it as a string. Everything is a plain
 * function of its arguments, with no state in between.
 */
#include "game_state/run_screen.hpp"

#include "json/bounds_fields.hpp"
#include "json/field_writers.hpp"
#include "json/target_fields.hpp"

namespace corvane::game_state {

std::string_view nuke_state_name(NukeState state) {
    switch (state) {
        case NukeState::ready:
            return "ready";
        case NukeState::absent:
            return "absent";
        case NukeState::unknown:
            return "unknown";
    }
    // Reached only by a value outside the enumerators, since each of them returns from its own
    // case above.
    return "unknown";
}

std::string_view demon_state_name(DemonState state) {
    switch (state) {
        case DemonState::ready:
            return "ready";
        case DemonState::active:
            return "active";
        case DemonState::absent:
            return "absent";
        case DemonState::unknown:
            return "unknown";
    }
    return "unknown";
}

// Writes the record as given: the pairing of a target with the ready state is up to whoever fills
// the record, as nothing is compared here.
json::Value run_screen_json(const RunScreen& screen) {
    json::Value object = json::Value::object();
    json::write_json_field_bool(object, "battle_visible", screen.battle_visible);
    ser_field_nuke_state(object, "nuke", screen.nuke);
    json::ser_field_opt_target(object, "nuke_target", screen.nuke_target);
    ser_field_demon_state(object, "demon", screen.demon);
    json::ser_field_opt_target(object, "demon_target", screen.demon_target);
    json::ser_field_opt_bounds(object, "demon_marker", screen.demon_marker);
    json::ser_field_opt_target(object, "menu", screen.menu);
    json::write_json_field_bool(object, "menu_open", screen.menu_open);
    json::ser_field_opt_target(object, "exit_battle", screen.exit_battle);
    json::ser_field_opt_target(object, "surrender", screen.surrender);
    json::ser_field_opt_target(object, "cancel_exit", screen.cancel_exit);
    json::ser_field_opt_target(object, "restart", screen.restart);
    json::write_json_field_bool(object, "results", screen.results);
    return object;
}

void ser_field_nuke_state(json::Value& object, std::string_view key, NukeState state) {
    json::write_json_field_str(object, key, nuke_state_name(state));
}

void ser_field_demon_state(json::Value& object, std::string_view key, DemonState state) {
    json::write_json_field_str(object, key, demon_state_name(state));
}

}  // namespace corvane::game_state
