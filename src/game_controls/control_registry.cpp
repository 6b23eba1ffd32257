/*
 * Turns the constant action table into the entries of a control list. list_game_controls parses
 * the table, describes each action by its label, its template names and whether one of those files
 * exists, then appends the scroll controls, which are not in the table and are described by their
 * heading template instead. Execution uses the same parsed table and the same reading of template
 * names, so listing and running an action resolve the same files. Only the file system is asked
 * here, not the device.
 */
#include "game_controls/control_registry.hpp"

#include <filesystem>
#include <system_error>

#include "game_controls/list_routines.hpp"
#include "resources/resource_paths.hpp"

namespace corvane::game_controls {

// An entry names its file under "template" or, for several, its files under "templates". The order
// inside a list matters when the control runs: at equal scores the earlier name wins, so
// resume.png beats resume2.png. Ids in run_screen_actions use their entry for the listing only.
const std::string_view builtin_action_registry = R"({
  "attack_ws": {"label": "Attack WS", "template": "attack_ws.png"},
  "claim": {"label": "Claim", "template": "claim_button.png"},
  "claim_big": {"label": "Claim Big", "template": "claim_big.png"},
  "claim_daily": {"label": "Claim Daily", "template": "claim_daily.png"},
  "claim_gems": {"label": "Claim Gems", "templates": ["claim_gems_home.png", "gem_static_1.png"]},
  "close_menu": {"label": "Close Menu", "template": "close_menu_button.png"},
  "close_popup": {"label": "Close Popup", "template": "surrender-go-home-close.png"},
  "daily_menu": {"label": "Daily Menu", "template": "daily_menu.png"},
  "defense_ws": {"label": "Defense WS", "template": "defense_ws.png"},
  "demon_mode": {"label": "Demon Mode", "template": "demon_ready.png"},
  "exit_battle": {"label": "Exit Battle / End Round", "templates": ["exit-battle.png", "end_round.png"]},
  "go_home": {"label": "Go Home", "template": "go_home.png"},
  "home": {"label": "Home", "template": "home.png"},
  "nuke": {"label": "Nuke", "template": "nuke.png"},
  "ok": {"label": "OK", "template": "OK.png"},
  "open_diss_run": {"label": "Open Dissonance Run", "template": "open_diss_run.png"},
  "open_menu": {"label": "Open Menu", "template": "closed_menu.png"},
  "restart_run": {"label": "Restart Run", "template": "run_retry.png"},
  "resume": {"label": "Resume", "templates": ["resume.png", "resume2.png"]},
  "return_to_game": {"label": "Return To Game", "template": "return_to_game.png"},
  "select_attack_diss": {"label": "Select Attack Diss", "template": "select_attack_diss.png"},
  "select_defense_diss": {"label": "Select Defence Diss", "template": "select_defense_diss.png"},
  "select_util_diss": {"label": "Select Util Diss", "template": "select_util_diss.png"},
  "select_uw_diss": {"label": "Select UW Diss", "template": "select_uw_diss.png"},
  "start_diss_run": {"label": "Start Dissonance Run", "template": "start_diss_run.png"},
  "start_run": {"label": "Start Run", "template": "start_run.png"},
  "stats": {"label": "Stats", "template": "stats.png"},
  "surrender": {"label": "Surrender", "template": "surrender.png"},
  "tier_down": {"label": "Tier Down", "template": "tier_down.png"},
  "tier_up": {"label": "Tier Up", "template": "tier_up.png"},
  "utility_ws": {"label": "Utility WS", "template": "utility_ws.png"},
  "uw_ws": {"label": "UW WS", "template": "uw_ws.png"}
})";

json::Value parsed_action_registry() {
    // A text that fails to parse becomes an empty object, so callers can iterate and search
    // without a check; the list then holds only the scroll controls.
    auto parsed = json::parse_json_value(builtin_action_registry);
    // The text is a constant of this file; a fault in it is a build fault the tests show.
    return parsed && parsed->is_object() ? std::move(*parsed) : json::Value::object();
}

std::vector<std::string> control_template_names(const json::Value& entry) {
    return action_template_names(entry);
}

bool any_template_exists(const std::vector<std::string>& names) {
    for (const auto& name : names) {
        // With an error code passed in, a file system error is not thrown: a path that cannot be
        // queried counts as absent and the next name is tried. An empty list gives false.
        std::error_code error;
        const auto path =
            resources::resolve_template_path(std::filesystem::path("templates") / name);
        if (std::filesystem::exists(path, error))
            return true;
    }
    return false;
}

json::Value describe_game_control(std::string_view id, const json::Value& entry) {
    const std::vector<std::string> names = control_template_names(entry);
    json::Value label = nullptr;
    // An entry that is not an object, or has no label, keeps the null label.
    if (entry.is_object()) {
        if (const auto found = entry.find("label"); found != entry.end())
            label = *found;
    }
    return json::Value{{"key", std::string(id)},
                       {"label", std::move(label)},
                       {"template_exists", any_template_exists(names)},
                       {"templates", names}};
}

json::Value list_game_controls() {
    json::Value list = json::Value::array();
    const json::Value registry = parsed_action_registry();
    for (const auto& [id, entry] : registry.items())
        list.push_back(describe_game_control(id, entry));
    for (const auto& control : scroll_controls) {
        // The heading file takes the place of a button template, as a scroll has no button to
        // match: its swipe is worked out from a region of the screen.
        const std::vector<std::string> names{std::string(control.heading)};
        list.push_back(json::Value{{"key", std::string(control.key)},
                                   {"label", std::string(control.label)},
                                   {"template_exists", any_template_exists(names)},
                                   {"templates", names}});
    }
    return list;
}

}  // namespace corvane::game_controls
