#pragma once
// The game controls of the Controls page: the listing of the registry's actions and the scroll
// controls, answered inline, and one control run on a fresh screenshot of the configured device
// (in a dry run nothing is sent), its reply the body's object unchanged.

#include <vector>

#include "commands/command_table.hpp"

namespace corvane::commands {

void attach_game_control_commands(std::vector<CommandRow>& table);

}  // namespace corvane::commands
