#pragma once
// The frame every command shares: fetch the row's services in order, decode its arguments in
// order, run its body, and reply once, with the failed-task text of the row's class when the body
// ends abnormally.

#include <exception>
#include <memory>
#include <string>

#include "commands/command_table.hpp"
#include "platform/shell_calls.hpp"

namespace corvane::commands {

// "service `{service}` is not registered for command `{command}`" for the first service of the
// row the application lacks; success when all are there.
common::Result<void> fetch_services(const CommandRow& row,
                                    const std::shared_ptr<lib::Application>& app);

// The rejection of a task that failed with `error` (the failure's description), by the row's class.
std::string failed_task_text(const CommandRow& row, const std::string& error);

// Fetch, decode, body and reply, on the calling thread.
void run_command(const CommandRow& row, const std::shared_ptr<lib::Application>& app,
                 const platform::CommandCall& call);

}  // namespace corvane::commands
