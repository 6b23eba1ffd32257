/*
 * Finds the row for a call from the shell and runs it at once or as a pool job. A job keeps a
 * pointer into table_, so the dispatcher must outlive its jobs.
 */
#include "commands/dispatcher.hpp"

#include <utility>

#include "commands/task_frame.hpp"

namespace corvane::commands {

Dispatcher::Dispatcher(std::vector<CommandRow> table, AppSource app, BlockingPool& pool)
    : table_(std::move(table)), app_(std::move(app)), pool_(pool) {}

Dispatcher::Dispatcher(std::vector<CommandRow> table, std::shared_ptr<lib::Application> app,
                       BlockingPool& pool)
    : Dispatcher(std::move(table), AppSource([app = std::move(app)] { return app; }), pool) {}

const CommandRow* Dispatcher::find(std::string_view name) const {
    // The table's names run from 8 characters (input_up) to 25 (import_database_from_file); a row
    // outside this range is not found unless the bounds change too.
    if (name.size() < 8 || name.size() > 25)
        return nullptr;
    for (const auto& row : table_) {
        if (row.name == name)
            return row.body ? &row : nullptr;
    }
    return nullptr;
}

bool Dispatcher::dispatch(platform::CommandCall call) {
    const CommandRow* row = find(call.name);
    if (row == nullptr)
        return false;
    auto app = app_();
    if (row->answered == Answered::inline_call) {
        run_command(*row, app, call);
        return true;
    }
    // Copied before call moves into the job, because a job the pool drops must still be answered.
    auto reply = call.reply;
    auto submitted = pool_.submit(
        [row, app = std::move(app), call = std::move(call)] { run_command(*row, app, call); });
    if (!submitted)
        reply.reject(failed_task_text(*row, submitted.error()));
    return true;
}

std::shared_ptr<platform::CommandDispatcher> invoke_handler(AppSource app) {
    return std::make_shared<Dispatcher>(command_table(), std::move(app), command_pool());
}

}  // namespace corvane::commands
