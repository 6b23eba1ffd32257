/*
 * Keeps two separate template sets over the same files, each built on its first call and then
 * reused.
 */
#include "guild_rewards/guild_templates.hpp"

namespace corvane::guild_rewards {

GuildTemplateSet& guild_templates_a() {
    static GuildTemplateSet set(guild_template_files);
    return set;
}

GuildTemplateSet& guild_templates_b() {
    static GuildTemplateSet set(guild_template_files);
    return set;
}

}  // namespace corvane::guild_rewards
