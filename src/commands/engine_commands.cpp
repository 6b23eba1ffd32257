/*
 * Starts, stops and describes the automation engine on behalf of the page. Starting and stopping
 * share change_engine, which differs only in the stored wish, the log text and the function
 * applied; get_engine_status takes the same lock to read.
 */
#include "commands/engine_commands.hpp"

#include "common/log.hpp"
#include "db/settings.hpp"
#include "engine/lifecycle.hpp"
#include "engine/status.hpp"
#include "lib/application.hpp"

namespace corvane::commands {
namespace {

constexpr const char* desired_running_key = "engine.desired_running";

// Sent as an ordinary reply with ok set to false, not as a rejection.
json::Value lock_failed_reply() {
    json::Value reply = json::Value::object();
    reply["error"] = "Engine lock failed";
    reply["ok"] = false;
    return reply;
}

// Runs `change` on the engine, then stores the wish, all under the engine lock.
template <class Change>
json::Value change_engine(const CommandInput& input, bool wish, const char* persist_failure,
                          Change change) {
    // The lock result lives until the function returns, so it also covers the database write
    // below.
    auto engine = input.app->services.engine->lock();
    if (!engine)
        return lock_failed_reply();
    change(**engine);
    json::Value reply = json::Value::object();
    reply["ok"] = true;
    // The engine has already changed here, and a failed write does not undo that. The reply keeps
    // ok as true and adds a warning, so the caller can tell that the wish was not stored.
    if (auto stored = db::set_setting(*input.app->services.db, desired_running_key, wish);
        !stored) {
        common::logger("app_lib::commands")->warn("{}{}", persist_failure, stored.error());
        reply["warning"] = {{"code", "engine_state_persist_failed"}, {"message", stored.error()}};
    }
    return reply;
}

}  // namespace

void attach_engine_commands(std::vector<CommandRow>& table) {
    attach(table, "engine_start", [](const CommandInput& input) -> common::Result<json::Value> {
        return change_engine(
            input, true, "Could not persist the engine running state: ",
            [](engine::AutomationEngine& engine) { engine::start_engine(engine); });
    });
    attach(table, "engine_stop", [](const CommandInput& input) -> common::Result<json::Value> {
        return change_engine(input, false, "Could not persist the engine stopped state: ",
                             [](engine::AutomationEngine& engine) { engine::stop_engine(engine); });
    });
    attach(table, "get_engine_status",
           [](const CommandInput& input) -> common::Result<json::Value> {
               // Held while the status is put together; if locking fails, the reply reports
               // running as false along with the error.
               auto engine = input.app->services.engine->lock();
               if (!engine) {
                   json::Value reply = json::Value::object();
                   reply["error"] = "Engine lock failed";
                   reply["running"] = false;
                   return reply;
               }
               return engine::engine_status(**engine);
           });
}

}  // namespace corvane::commands
