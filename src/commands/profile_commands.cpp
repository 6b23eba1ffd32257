/*
 * Answers the profile page from the profile service's state. The status and the refresh share one
 * writer, so both replies have the same shape. The export has two layers of outcome: a read error
 * rejects the call, while having no export is a normal reply.
 */
#include "commands/profile_commands.hpp"

#include <utility>

#include "game_profile/export/tool_export_record.hpp"
#include "game_profile/status.hpp"
#include "lib/application.hpp"

namespace corvane::commands {

json::Value get_game_profile_body(game_profile::GameProfileService& profiles) {
    return game_profile::write_profile_status(game_profile::profile_status(profiles));
}

json::Value refresh_game_profile_body(game_profile::GameProfileService& profiles) {
    return game_profile::write_profile_status(game_profile::request_profile_refresh(profiles));
}

common::Result<json::Value> get_game_tool_export_body(game_profile::GameProfileService& profiles) {
    auto read = game_profile::read_snapshot_tool_export(profiles);
    if (!read)
        return common::fail(std::move(read).error());
    // The outer result holds the error, the inner value tells whether there is an export; both
    // must be tested before `->` below.
    if (!*read)
        return json::Value{{"export", nullptr}, {"meta", nullptr}};
    // The text is handed on as it is stored: never parsed, so a document that is no JSON passes.
    json::Value reply = json::Value::object();
    // Moves only the text out, which can be large; the meta beside it is untouched and still
    // readable on the next line.
    reply["export"] = std::move((*read)->text);
    reply["meta"] = game_profile::write_tool_export_meta((*read)->meta);
    return reply;
}

void attach_profile_commands(const std::function<void(std::string_view, CommandBody)>& attach) {
    attach("get_game_profile", [](const CommandInput& input) -> common::Result<json::Value> {
        return get_game_profile_body(*input.app->services.profiles);
    });
    attach("refresh_game_profile", [](const CommandInput& input) -> common::Result<json::Value> {
        return refresh_game_profile_body(*input.app->services.profiles);
    });
    attach("get_game_tool_export", [](const CommandInput& input) {
        return get_game_tool_export_body(*input.app->services.profiles);
    });
}

}  // namespace corvane::commands
