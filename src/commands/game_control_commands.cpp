/*
 * Binds the listing and the running of game controls to their rows in the command table. A run
 * reads the device and the dry-run switch from the database at each call, so both are the values
 * stored at that moment.
 */
#include "commands/game_control_commands.hpp"

#include "commands/configured.hpp"
#include "game_controls/control_execution.hpp"
#include "game_controls/control_link.hpp"
#include "game_controls/control_registry.hpp"
#include "lib/application.hpp"

namespace corvane::commands {

void attach_game_control_commands(std::vector<CommandRow>& table) {
    attach(table, "list_game_controls", [](const CommandInput&) -> common::Result<json::Value> {
        return game_controls::list_game_controls();
    });
    attach(table, "execute_game_control",
           [](const CommandInput& input) -> common::Result<json::Value> {
               db::Database& database = *input.app->services.db;
               // A new link on the application's clock is built for each run, so two runs share no
               // link object.
               game_controls::DeviceGameControlLink link(input.app->clock);
               return game_controls::execute_game_control_body(input.args.text("action"),
                                                               read_configured_device(database),
                                                               read_dry_run(database), link);
           },
           {ArgumentKind::text});
}

}  // namespace corvane::commands
