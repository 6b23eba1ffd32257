#pragma once
// The command dispatcher: an exact name match against the command table. Inline rows run on the
// delivering thread; task rows run whole (fetch, decoding, body, reply) on the blocking pool.
// Names without a row or without a body are not handled, get no reply and log nothing. Neither
// arguments nor replies are ever logged: later commands carry secrets through here.

#include <memory>
#include <string_view>
#include <vector>

#include "commands/blocking_pool.hpp"
#include "commands/command_table.hpp"
#include "platform/shell_calls.hpp"

namespace corvane::commands {

class Dispatcher final : public platform::CommandDispatcher {
public:
    Dispatcher(std::vector<CommandRow> table, std::shared_ptr<lib::Application> app,
               BlockingPool& pool);

    bool dispatch(platform::CommandCall call) override;

private:
    const CommandRow* find(std::string_view name) const;

    std::vector<CommandRow> table_;
    std::shared_ptr<lib::Application> app_;
    BlockingPool& pool_;
};

// The program's dispatcher over command_table() and command_pool().
std::shared_ptr<platform::CommandDispatcher> invoke_handler(std::shared_ptr<lib::Application> app);

}  // namespace corvane::commands
