#pragma once
// The automations page's commands: the descriptor list, and one automation's settings patch and
// switch, checked against its own schema before anything is stored, all under the engine lock.

#include <vector>

#include "commands/command_table.hpp"

namespace corvane::commands {

void attach_automation_commands(std::vector<CommandRow>& table);

}  // namespace corvane::commands
