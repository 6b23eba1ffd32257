#pragma once
// The guild reader's template set: its nine files and its two instances, A for hinted reads,
// small frames and frames read at width 720, B for the full-size retry.

#include <array>
#include <cstddef>

#include "missions/template_set.hpp"

namespace corvane::guild_rewards {

enum class GuildTemplate : std::size_t {
    menu_banner,
    heading,
    members_tab,
    chat_tab,
    chat_input,
    members_heading,
    chest_available,
    chest_check,
    return_button,
};

inline constexpr std::array<missions::TemplateFile, 9> guild_template_files = {{
    {"guild_menu_banner.png", 720, 1600},
    {"guild_heading.png", 720, 1600},
    {"guild_members_tab.png", 720, 1600},
    {"guild_chat_tab.png", 720, 1600},
    {"guild_chat_input.png", 720, 1600},
    {"guild_members_heading.png", 720, 1600},
    {"guild_chest_available.png", 720, 1600},
    {"guild_chest_check.png", 720, 1600},
    {"missions_return.png", 720, 1280},
}};

using GuildTemplates = missions::TemplateTable<guild_template_files.size()>;
using GuildTemplateSet = missions::TemplateSetInstance<guild_template_files.size()>;

inline std::optional<vision::ScreenTemplate>& entry_of(GuildTemplates& set, GuildTemplate t) {
    return set[static_cast<std::size_t>(t)];
}

GuildTemplateSet& guild_templates_a();
GuildTemplateSet& guild_templates_b();

}  // namespace corvane::guild_rewards
