#pragma once
// The missions reader's template set: its eighteen files and its two instances, one for the entry
// reader and one for the full reader, so the two learn their scales apart and never wait on each
// other.

#include <array>
#include <cstddef>

#include "missions/template_set.hpp"

namespace corvane::missions {

enum class MissionsTemplate : std::size_t {
    menu_closed,
    menu_close,
    settings_heading,
    disclaimer_heading,
    menu_icon,
    heading,
    heading_native,
    weekly_heading,
    weekly_heading_native,
    completed,
    return_button,
    daily_claim,
    daily_claim_top_native,
    weekly_available,
    weekly_locked,
    weekly_claimed,
    reward_skip,
    reward_next,
};

inline constexpr std::array<TemplateFile, 18> missions_template_files = {{
    {"missions_menu_closed.png", 720, 1280},
    {"missions_menu_close.png", 720, 1280},
    {"settings_heading.png", 1080, 2400},
    {"disclaimer_heading.png", 720, 1280},
    {"missions_menu_icon.png", 720, 1280},
    {"missions_heading.png", 720, 1280},
    {"missions_heading_native.png", 1080, 2400},
    {"missions_weekly_heading.png", 720, 1280},
    {"missions_weekly_heading_native.png", 1080, 2400},
    {"missions_completed.png", 720, 1280},
    {"missions_return.png", 720, 1280},
    {"missions_daily_claim.png", 720, 1280},
    {"missions_daily_claim_top_native.png", 1080, 2400},
    {"missions_weekly_available.png", 720, 1280},
    {"missions_weekly_locked.png", 720, 1280},
    {"missions_weekly_claimed.png", 720, 1280},
    {"missions_reward_skip.png", 720, 1280},
    {"missions_reward_next.png", 720, 1280},
}};

using MissionsTemplates = TemplateTable<missions_template_files.size()>;
using MissionsTemplateSet = TemplateSetInstance<missions_template_files.size()>;

inline std::optional<vision::ScreenTemplate>& entry_of(MissionsTemplates& set, MissionsTemplate t) {
    return set[static_cast<std::size_t>(t)];
}

// The entry reader's instance and the full reader's.
MissionsTemplateSet& missions_entry_templates();
MissionsTemplateSet& missions_full_templates();

}  // namespace corvane::missions
