#pragma once
// Starting, stopping and describing the engine, with the user's wish to run it stored as
// "engine.desired_running" under the engine lock, so every other holder of that lock sees the
// engine's state and the wish change together.

#include <vector>

#include "commands/command_table.hpp"

namespace corvane::commands {

void attach_engine_commands(std::vector<CommandRow>& table);

}  // namespace corvane::commands
