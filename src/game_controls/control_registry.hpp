#pragma once
// The game controls the window lists: the built-in action registry (action id to label and
// template files, one constant JSON text), the six scroll controls after it, and their list
// entries with whether a template file is installed. Nothing is cached: every listing parses the
// constant again and asks the template folder again.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace corvane::game_controls {

// The 32 actions as one JSON object; its keys parse in ascending byte order.
extern const std::string_view builtin_action_registry;

// The registry parsed (always an object).
json::Value parsed_action_registry();

struct ScrollControl {
    std::string_view key;
    std::string_view label;
    std::string_view heading;  // the template of the screen it scrolls
};

inline constexpr std::array<ScrollControl, 6> scroll_controls = {{
    {"missions_weekly_right", "Missions: weekly rewards right", "missions_heading.png"},
    {"missions_weekly_left", "Missions: weekly rewards left", "missions_heading.png"},
    {"missions_daily_down", "Missions: daily list down", "missions_heading.png"},
    {"missions_daily_up", "Missions: daily list up", "missions_heading.png"},
    {"event_quests_down", "Event: quests down", "event_heading.png"},
    {"event_quests_up", "Event: quests up", "event_heading.png"},
}};

// A registry entry's template names (action_template_names).
std::vector<std::string> control_template_names(const json::Value& entry);

// True when "templates/<name>" of one of the names resolves to a file that exists.
bool any_template_exists(const std::vector<std::string>& names);

// {"key", "label" (the entry's, or null), "template_exists", "templates"}.
json::Value describe_game_control(std::string_view id, const json::Value& entry);

// One entry per registry action in key order, then one per scroll control in table order.
json::Value list_game_controls();

}  // namespace corvane::game_controls
