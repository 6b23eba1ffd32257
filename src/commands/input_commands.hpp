#pragma once
// The six raw-input commands (tap, swipe, key, long press, touch down, touch up): each reads the
// configured device and the dry-run switch at the call and answers with the device link's reply
// for that one input. Coordinates, durations and key codes pass on unchanged.

#include <vector>

#include "commands/command_table.hpp"

namespace corvane::commands {

void attach_input_commands(std::vector<CommandRow>& table);

}  // namespace corvane::commands
