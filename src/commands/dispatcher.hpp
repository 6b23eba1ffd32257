#pragma once
// The command dispatcher: an exact name match against the command table. Inline rows run on the
// delivering thread; task rows run whole (fetch, decoding, body, reply) on the blocking pool.
// Names without a row or without a body are not handled, get no reply and log nothing. Neither
// arguments nor replies are ever logged: later commands carry secrets through here.

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "commands/blocking_pool.hpp"
#include "commands/command_table.hpp"
#include "platform/shell_calls.hpp"

namespace corvane::commands {

// The application handle as the dispatcher finds it at each call: start-up makes it in the
// shell's setup hook, after the dispatcher was handed to the shell (the shell delivers no call
// before the hook returned). Null before then; only the rows without services answer.
using AppSource = std::function<std::shared_ptr<lib::Application>()>;

class Dispatcher final : public platform::CommandDispatcher {
public:
    Dispatcher(std::vector<CommandRow> table, AppSource app, BlockingPool& pool);
    Dispatcher(std::vector<CommandRow> table, std::shared_ptr<lib::Application> app,
               BlockingPool& pool);

    bool dispatch(platform::CommandCall call) override;

private:
    const CommandRow* find(std::string_view name) const;

    std::vector<CommandRow> table_;
    AppSource app_;
    BlockingPool& pool_;
};

// The program's dispatcher over command_table() and command_pool().
std::shared_ptr<platform::CommandDispatcher> invoke_handler(AppSource app);

}  // namespace corvane::commands
