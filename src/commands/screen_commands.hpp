#pragma once
// The screen's size and one screenshot for the page, on demand: the device's reported size, or
// the PNG in base64. Neither reads the dry-run switch nor waits for the input coordinator; a
// failure is a reply with one fixed text, the device link having logged any detail.

#include <vector>

#include "commands/command_table.hpp"

namespace corvane::commands {

void attach_screen_commands(std::vector<CommandRow>& table);

}  // namespace corvane::commands
