#pragma once
// The event-missions observer's template set: its twelve files in slot order, all cut from 720 x
// 1280 frames, and the process's one instance, used under its lock for a whole observation. A
// reader that failed while holding the lock leaves the set as it was, so the next observation
// takes the lock over (with the screen readers' one warning).

#include <array>
#include <cstddef>
#include <optional>

#include "missions/template_set.hpp"

namespace corvane::game_controls {

enum class EventMissionsTemplate : std::size_t {
    menu_star,
    heading,
    missions_tab,
    medal_icon,
    medal_zero,
    tier_1,
    tier_2,
    tier_3,
    return_button,
    claim_word,
    claim_medal,
    boost_heading,
};

inline constexpr std::array<missions::TemplateFile, 12> event_missions_template_files = {{
    {"event_menu_star.png", 720, 1280},
    {"event_heading.png", 720, 1280},
    {"event_missions_tab.png", 720, 1280},
    {"event_medal_icon.png", 720, 1280},
    {"event_medal_zero.png", 720, 1280},
    {"event_tier_1.png", 720, 1280},
    {"event_tier_2.png", 720, 1280},
    {"event_tier_3.png", 720, 1280},
    {"missions_return.png", 720, 1280},
    {"event_claim_word.png", 720, 1280},
    {"event_claim_medal.png", 720, 1280},
    {"event_boost_heading.png", 720, 1280},
}};

using EventMissionsTemplates = missions::TemplateTable<event_missions_template_files.size()>;
using EventMissionsTemplateSet =
    missions::TemplateSetInstance<event_missions_template_files.size()>;

inline std::optional<vision::ScreenTemplate>& entry_of(EventMissionsTemplates& set,
                                                       EventMissionsTemplate slot) {
    return set[static_cast<std::size_t>(slot)];
}

// Built on its first read; reset_for_tests() makes the next read load the folder again.
EventMissionsTemplateSet& event_missions_templates();

}  // namespace corvane::game_controls
