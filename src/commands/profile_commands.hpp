#pragma once
// The profile page's three commands, answered inline: the worker's status, a refresh request, and
// the tool export behind the current profile. None of them reaches the device; they read or nudge
// the profile service's state.

#include <functional>
#include <string_view>

#include "commands/command_table.hpp"
#include "common/result.hpp"
#include "game_profile/service.hpp"
#include "json/value.hpp"

namespace corvane::commands {

// The status record as the page reads it.
json::Value get_game_profile_body(game_profile::GameProfileService& profiles);

// Asks for a read unless one runs, and answers the status at once.
json::Value refresh_game_profile_body(game_profile::GameProfileService& profiles);

// {"export": the cached document's text as one JSON string, "meta": its record}, both null without
// a profile or an export; or the cache's text ("Tool export digest mismatch", "The tool export is
// not UTF-8 text", ...) that rejects the call.
common::Result<json::Value> get_game_tool_export_body(game_profile::GameProfileService& profiles);

// Hands the bodies of get_game_profile, refresh_game_profile and get_game_tool_export to `attach`.
void attach_profile_commands(const std::function<void(std::string_view, CommandBody)>& attach);

}  // namespace corvane::commands
