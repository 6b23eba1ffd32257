#pragma once
// The device-controls panel: the five fixed actions (reconnect, launch, force-stop, status,
// package search) with the configured device and package, and the command that runs one by its
// exact key through the device link, replying with the link's own object.

#include <vector>

#include "commands/command_table.hpp"
#include "db/database.hpp"
#include "json/value.hpp"

namespace corvane::commands {

// The five actions, each with the configured device and package of this moment.
json::Value list_device_controls(db::Database& database);

// One action by its key; any other text gets "Unknown device action: {action}" and runs nothing.
json::Value execute_device_control(db::Database& database, const std::string& action);

void attach_device_controls(std::vector<CommandRow>& table);

}  // namespace corvane::commands
