/*
 * Adds four rows to the command table, each joining a command name to a captureless lambda and,
 * where the command takes any, its argument kinds. The bodies keep no state of their own: they
 * reach the application's one stream service through the input. Start, stop and status pass the
 * session's answer through the same status writer, so the page gets one reply shape from all
 * three.
 */
#include "commands/stream_commands.hpp"

#include "commands/configured.hpp"
#include "lib/application.hpp"
#include "scrcpy/stream_session.hpp"
#include "scrcpy/video_thread.hpp"

namespace corvane::commands {

void attach_stream_commands(std::vector<CommandRow>& table) {
    attach(table, "start_screen_stream",
           [](const CommandInput& input) -> common::Result<json::Value> {
               // Device and settings are read from the database on each call, so nothing is cached
               // here between starts.
               auto& database = *input.app->services.db;
               const std::string device = read_configured_device(database);
               const scrcpy::StreamConfig config = scrcpy::read_stream_config(database);
               return scrcpy::write_stream_status(scrcpy::start_stream(
                   input.app->services.stream, device, input.args.channel("onEvent"), config));
           },
           {ArgumentKind::channel});
    attach(table, "stop_screen_stream",
           [](const CommandInput& input) -> common::Result<json::Value> {
               return scrcpy::write_stream_status(scrcpy::stop_stream(*input.app->services.stream));
           });
    attach(table, "get_screen_stream_status",
           [](const CommandInput& input) -> common::Result<json::Value> {
               return scrcpy::write_stream_status(
                   scrcpy::stream_status_snapshot(*input.app->services.stream));
           });
    attach(table, "acknowledge_screen_video",
           [](const CommandInput& input) -> common::Result<json::Value> {
               // The kinds listed after the body stand in the order of these lookups, u32 for the
               // stream and u64 for the sequence, so change both together.
               scrcpy::release_video_window(*input.app->services.stream, input.args.u32("streamId"),
                                            input.args.u64("sequence"));
               // An acknowledgement has no result to report, so a successful call answers JSON
               // null.
               return json::Value(nullptr);
           },
           {ArgumentKind::u32, ArgumentKind::u64});
}

}  // namespace corvane::commands
