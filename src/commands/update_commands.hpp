#pragma once
// The link and update commands: open_external_url (the link reply: {"ok", "url" as given} or
// {"error", "ok": false}), check_for_updates and dismiss_update (the status, announced on
// "engine-event" before the reply), get_update_status (the status, no event) and
// open_update_download (the opened link, or the UpdateError). None fails because of the link or
// the update service: what went wrong travels in the reply.

#include <vector>

#include "commands/command_table.hpp"

namespace corvane::commands {

void attach_update_commands(std::vector<CommandRow>& table);

}  // namespace corvane::commands
