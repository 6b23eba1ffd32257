/*
 * Runs one table row against one call from the shell. Control passes through the service check,
 * the argument decoding and the row's body, and the first step that fails rejects the call and
 * ends the run. A body that returns a failure still goes through the normal send; only a thrown
 * exception is reworded by the row's failure class.
 */
#include "commands/task_frame.hpp"

#include <fmt/format.h>

#include "common/panic_message.hpp"
#include "lib/application.hpp"

namespace corvane::commands {
namespace {

// A null application counts as having no service at all, which also keeps the cases below from
// dereferencing it.
bool registered(Service service, const lib::Application* app) {
    if (app == nullptr)
        return false;
    switch (service) {
        case Service::app:
            return true;
        case Service::db:
            return app->services.db != nullptr;
        case Service::stream:
            return app->services.stream != nullptr;
        case Service::engine:
            return app->services.engine != nullptr;
        case Service::updates:
            return app->services.updates != nullptr;
        case Service::profiles:
            return app->services.profiles != nullptr;
        case Service::reports:
            return app->services.reports != nullptr;
    }
    // Reached only by a value without a case above, which is then reported as not registered.
    return false;
}

}  // namespace

common::Result<void> fetch_services(const CommandRow& row,
                                    const std::shared_ptr<lib::Application>& app) {
    for (const Service service : row.services) {
        if (!registered(service, app.get())) {
            return common::fail(fmt::format("service `{}` is not registered for command `{}`",
                                            service_name(service), row.name));
        }
    }
    return {};
}

// For the error "disk full", class a gives "Background task failed: disk full", class c gives the
// row's own text and drops the error, and b and none give "disk full" alone.
std::string failed_task_text(const CommandRow& row, const std::string& error) {
    switch (row.failed) {
        case FailedTask::a:
            return "Background task failed: " + error;
        case FailedTask::c:
            return row.failed_text;
        case FailedTask::b:
        case FailedTask::none:
            break;
    }
    return error;
}

void run_command(const CommandRow& row, const std::shared_ptr<lib::Application>& app,
                 const platform::CommandCall& call) {
    // Services come before arguments, so a call with both a missing service and a bad argument is
    // rejected for the service.
    if (auto fetched = fetch_services(row, app); !fetched) {
        call.reply.reject(std::move(fetched).error());
        return;
    }
    auto args = decode_arguments(row.name, row.arguments, call.args,
                                 [&call](std::string_view key) { return call.channel(key); });
    if (!args) {
        call.reply.reject(std::move(args).error());
        return;
    }
    // A placeholder that lets the result outlive the try block; it is never sent, because the
    // catch branch returns.
    common::Result<json::Value> answer = common::fail(std::string());
    try {
        answer = row.body(CommandInput{app, std::move(*args)});
    } catch (...) {
        call.reply.reject(failed_task_text(row, common::panic_message(std::current_exception())));
        return;
    }
    // Sent outside the try block, so an exception thrown while replying cannot lead to a second
    // reply from the catch branch.
    call.reply.send(std::move(answer));
}

}  // namespace corvane::commands
