/*
 * Registers five rows for opening links and handling update status. The two link commands build
 * their reply objects here and turn a failed open into an ordinary reply with "ok" false. The
 * other three work on the shared updates service and write its status as JSON. Of these, the check
 * and the dismissal also emit an event, since they may change what the page shows, while the plain
 * query only reads.
 */
#include "commands/update_commands.hpp"

#include "lib/application.hpp"
#include "updates/open_external.hpp"
#include "updates/update_check.hpp"
#include "updates/update_status_ops.hpp"

namespace corvane::commands {

void attach_update_commands(std::vector<CommandRow>& table) {
    attach(table, "open_external_url",
           [](const CommandInput& input) -> common::Result<json::Value> {
               const std::string& url = input.args.text("url");
               json::Value reply = json::Value::object();
               // The failure branch returns early, so a reply carries either "error" or "url",
               // never both.
               if (auto opened = updates::open_external(url); !opened) {
                   reply["error"] = opened.error();
                   reply["ok"] = false;
                   return reply;
               }
               reply["ok"] = true;
               reply["url"] = url;
               return reply;
           },
           {ArgumentKind::text});
    attach(table, "check_for_updates",
           [](const CommandInput& input) -> common::Result<json::Value> {
               const auto status = updates::check_update_manifest(*input.app->services.updates);
               // Event and reply are made from the same status value, so a listener and the caller
               // cannot be told different things about one check.
               updates::emit_update_status(input.app->events(), status);
               return updates::write_update_status(status);
           });
    attach(table, "get_update_status",
           [](const CommandInput& input) -> common::Result<json::Value> {
               return updates::write_update_status(
                   updates::current_update_status(*input.app->services.updates));
           });
    attach(table, "dismiss_update", [](const CommandInput& input) -> common::Result<json::Value> {
        // The caller names no version: the updates service alone supplies what is dismissed.
        const auto status = updates::dismiss_update_version(*input.app->services.updates);
        updates::emit_update_status(input.app->events(), status);
        return updates::write_update_status(status);
    });
    attach(table, "open_update_download",
           [](const CommandInput& input) -> common::Result<json::Value> {
               json::Value reply = json::Value::object();
               // The link comes from the updates service and not from an argument, which is why
               // the reply has to tell the page what was opened.
               auto opened = updates::open_update_download_link(*input.app->services.updates);
               if (!opened) {
                   // This error is structured and needs its own writer, unlike that of
                   // open_external, which is stored as it is.
                   reply["error"] = updates::write_update_error(opened.error());
                   reply["ok"] = false;
                   return reply;
               }
               reply["ok"] = true;
               reply["url"] = *opened;
               return reply;
           });
}

}  // namespace corvane::commands
