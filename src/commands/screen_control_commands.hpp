#pragma once
// The live screen's touches and keys (screen_control_event), through the stream's control
// socket only.

#include <vector>

#include "commands/command_table.hpp"

namespace corvane::commands {

void attach_screen_control_commands(std::vector<CommandRow>& table);

}  // namespace corvane::commands
