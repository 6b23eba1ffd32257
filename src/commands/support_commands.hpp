#pragma once
// The health preview and the three support-report commands: health_preview (the stored days'
// reports over the health counters), prepare_support_report (the request read as a ReportInput,
// its rejection text given unchanged, then the draft over the application's services, log file and
// configuration), send_support_report (to the application's service API base) and
// save_support_report (through the application's dialogs, written in one step). Every outcome but a
// rejected call travels in the reply.

#include <vector>

#include "commands/command_table.hpp"

namespace corvane::commands {

void attach_support_commands(std::vector<CommandRow>& table);

}  // namespace corvane::commands
