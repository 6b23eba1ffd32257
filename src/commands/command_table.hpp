#pragma once
// Every command the page may call, as data: its name, its argument keys in decoding order, the
// services it fetches in order, whether it is answered inline or as a task, the rejection class of
// a failed task, and its body (none until the body's service exists; the shell then answers
// "Command {name} not found").
//
// The commands unit is the layer over lib that the shell calls: this table, the frame run_command
// (services, arguments, body, one reply), the dispatcher and the blocking pool; a task runs whole
// (fetch, decoding, body, dialog waits, reply) on one pool thread. The bodies sit one file per
// group, each handing the table its bodies through attach. Log target "app_lib::commands".

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/arguments.hpp"
#include "common/result.hpp"
#include "json/value.hpp"

namespace corvane::lib {
class Application;
}

namespace corvane::commands {

enum class Service { db, engine, profiles, stream, reports, updates, app };

std::string_view service_name(Service service);

enum class Answered { inline_call, task };

// How a task whose body ended abnormally is rejected: A "Background task failed: {error}", B the
// error's own description, C the row's fixed text.
enum class FailedTask { none, a, b, c };

// What a body gets: the application handle (its services fetched and checked by the frame) and
// the decoded arguments.
struct CommandInput {
    std::shared_ptr<lib::Application> app;
    Arguments args;
};

// The body's answer: the reply value, or a rejection text given unchanged.
using CommandBody = std::function<common::Result<json::Value>(const CommandInput&)>;

struct CommandRow {
    std::string name;
    std::vector<ArgumentSpec> arguments;
    std::vector<Service> services;
    Answered answered = Answered::task;
    FailedTask failed = FailedTask::a;
    std::string failed_text;  // class C only
    CommandBody body;         // empty: not handled yet
};

// The program's 48 rows, in the order of the page's command list, with the bodies built so far.
const std::vector<CommandRow>& command_table();

// Fills the body slot of the row `name`. `kinds`, when given, are the types the body reads its
// arguments as, one for each of the row's keys in order; the row keeps its keys. A name without a
// row or a wrong number of kinds is a fault of the table (std::logic_error).
void attach(std::vector<CommandRow>& table, std::string_view name, CommandBody body,
            std::vector<ArgumentKind> kinds = {});

}  // namespace corvane::commands
