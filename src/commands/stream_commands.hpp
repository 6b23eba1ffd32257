#pragma once
// The live screen stream's commands: start (with the page's channel), stop, the status and the
// page's acknowledgement of video messages.

#include <vector>

#include "commands/command_table.hpp"

namespace corvane::commands {

void attach_stream_commands(std::vector<CommandRow>& table);

}  // namespace corvane::commands
