#pragma once
// The four backup commands: the backup object to and from the page, and to and from a file the
// user picks in the native dialogs. A successful import makes the game profile start over.

#include <functional>
#include <string_view>

#include "commands/command_table.hpp"

namespace corvane::commands {

// Hands the bodies of export_database, import_database, export_database_to_file and
// import_database_from_file to `attach`.
void attach_backup_commands(const std::function<void(std::string_view, CommandBody)>& attach);

}  // namespace corvane::commands
