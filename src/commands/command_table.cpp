/*
 * Builds the list of commands the page can call and joins each row to the function that answers
 * it. build_table writes the rows with empty bodies, gives the three support-report rows their
 * failure texts, then calls the command groups one after another, and these hand their functions
 * back through attach. attach looks a row up by name and throws when the name or the number of
 * argument kinds does not fit, so the rows must exist before a group runs. command_table does this
 * once, on its first call, and hands out the same constant list from then on.
 */
#include "commands/command_table.hpp"

#include <stdexcept>

#include "commands/app_info.hpp"
#include "commands/automation_commands.hpp"
#include "commands/backup_commands.hpp"
#include "commands/device_controls.hpp"
#include "commands/engine_commands.hpp"
#include "commands/export_commands.hpp"
#include "commands/game_control_commands.hpp"
#include "commands/input_commands.hpp"
#include "commands/pairing_commands.hpp"
#include "commands/profile_commands.hpp"
#include "commands/screen_commands.hpp"
#include "commands/screen_control_commands.hpp"
#include "commands/settings_commands.hpp"
#include "commands/stats_commands.hpp"
#include "commands/stream_commands.hpp"
#include "commands/support_commands.hpp"
#include "commands/update_commands.hpp"

namespace corvane::commands {
namespace {

// Parameters come by value and are moved into the row, so the braced lists in the table need no
// type names. body and failed_text keep their empty defaults here; Dispatcher::find treats a row
// whose body is still empty as if it did not exist.
CommandRow row(std::string name, std::vector<ArgumentSpec> arguments, std::vector<Service> services,
               Answered answered, FailedTask failed) {
    CommandRow made;
    made.name = std::move(name);
    made.arguments = std::move(arguments);
    made.services = std::move(services);
    made.answered = answered;
    made.failed = failed;
    return made;
}

// The rows as the page knows them; bodies are attached below as their services exist.
std::vector<CommandRow> build_table() {
    // Keys stand in decoding order and services in fetching order, so reordering inside a row
    // changes behaviour. A body may rely only on the services its row lists, because those are the
    // ones the frame fetches and checks: engine_start lists engine and db since its body uses
    // both. Rows answered inline carry FailedTask::none, the task rows a, b or c. A kind written
    // here can still be replaced by attach: action in execute_device_control starts as value and
    // becomes text.
    std::vector<CommandRow> table{
        row("get_app_info", {}, {}, Answered::inline_call, FailedTask::none),
        row("get_game_profile", {}, {Service::profiles}, Answered::inline_call, FailedTask::none),
        row("refresh_game_profile", {}, {Service::profiles}, Answered::inline_call,
            FailedTask::none),
        row("get_game_tool_export", {}, {Service::profiles}, Answered::inline_call,
            FailedTask::none),
        row("list_device_controls", {}, {Service::db}, Answered::inline_call, FailedTask::none),
        row("list_game_controls", {}, {}, Answered::inline_call, FailedTask::none),
        row("get_screen_stream_status", {}, {Service::stream}, Answered::inline_call,
            FailedTask::none),
        row("acknowledge_screen_video",
            {{"streamId", ArgumentKind::u32}, {"sequence", ArgumentKind::u64}}, {Service::stream},
            Answered::inline_call, FailedTask::none),
        row("open_external_url", {{"url", ArgumentKind::value}}, {}, Answered::task, FailedTask::a),
        row("get_stats", {}, {Service::db}, Answered::task, FailedTask::a),
        row("get_claims",
            {{"limit", ArgumentKind::optional_i64}, {"offset", ArgumentKind::optional_i64}},
            {Service::db}, Answered::task, FailedTask::a),
        row("get_settings", {}, {Service::db}, Answered::task, FailedTask::a),
        row("patch_settings", {{"settings", ArgumentKind::map}}, {Service::db, Service::profiles},
            Answered::task, FailedTask::b),
        row("export_database", {}, {Service::db}, Answered::task, FailedTask::a),
        row("import_database", {{"payload", ArgumentKind::value}}, {Service::db, Service::profiles},
            Answered::task, FailedTask::a),
        row("export_database_to_file", {}, {Service::app, Service::db}, Answered::task,
            FailedTask::a),
        row("import_database_from_file", {}, {Service::app, Service::db, Service::profiles},
            Answered::task, FailedTask::a),
        row("cleanup_moving_gems", {}, {Service::db}, Answered::task, FailedTask::a),
        row("health_preview", {}, {Service::db}, Answered::task, FailedTask::a),
        row("prepare_support_report", {{"input", ArgumentKind::value}},
            {Service::app, Service::db, Service::engine, Service::reports}, Answered::task,
            FailedTask::c),
        row("send_support_report", {{"draftId", ArgumentKind::value}}, {Service::reports},
            Answered::task, FailedTask::c),
        row("save_support_report", {{"draftId", ArgumentKind::value}},
            {Service::app, Service::reports}, Answered::task, FailedTask::c),
        row("export_activity_log", {{"text", ArgumentKind::value}}, {Service::app}, Answered::task,
            FailedTask::b),
        row("export_share_images", {{"images", ArgumentKind::value}}, {Service::app},
            Answered::task, FailedTask::a),
        row("export_game_save_to_file", {}, {Service::app, Service::db}, Answered::task,
            FailedTask::b),
        row("execute_device_control", {{"action", ArgumentKind::value}}, {Service::db},
            Answered::task, FailedTask::a),
        row("pair_wireless_device",
            {{"pairingAddress", ArgumentKind::value},
             {"deviceAddress", ArgumentKind::value},
             {"pairingCode", ArgumentKind::value}},
            {Service::db, Service::profiles}, Answered::task, FailedTask::b),
        row("execute_game_control", {{"action", ArgumentKind::value}}, {Service::db},
            Answered::task, FailedTask::b),
        row("screen_control_event",
            {{"eventType", ArgumentKind::value},
             {"action", ArgumentKind::value},
             {"x", ArgumentKind::value},
             {"y", ArgumentKind::value},
             {"width", ArgumentKind::value},
             {"height", ArgumentKind::value},
             {"keycode", ArgumentKind::value}},
            {Service::db, Service::stream}, Answered::task, FailedTask::a),
        row("input_tap", {{"x", ArgumentKind::value}, {"y", ArgumentKind::value}}, {Service::db},
            Answered::task, FailedTask::a),
        row("input_swipe",
            {{"x1", ArgumentKind::value},
             {"y1", ArgumentKind::value},
             {"x2", ArgumentKind::value},
             {"y2", ArgumentKind::value},
             {"durationMs", ArgumentKind::value}},
            {Service::db}, Answered::task, FailedTask::a),
        row("input_key", {{"keycode", ArgumentKind::value}}, {Service::db}, Answered::task,
            FailedTask::a),
        row("input_long_press",
            {{"x", ArgumentKind::value},
             {"y", ArgumentKind::value},
             {"durationMs", ArgumentKind::value}},
            {Service::db}, Answered::task, FailedTask::a),
        row("input_down", {{"x", ArgumentKind::value}, {"y", ArgumentKind::value}}, {Service::db},
            Answered::task, FailedTask::a),
        row("input_up", {{"x", ArgumentKind::value}, {"y", ArgumentKind::value}}, {Service::db},
            Answered::task, FailedTask::a),
        row("get_screen_info", {}, {Service::db}, Answered::task, FailedTask::a),
        row("get_screen_frame", {}, {Service::db}, Answered::task, FailedTask::a),
        row("start_screen_stream", {{"onEvent", ArgumentKind::value}},
            {Service::app, Service::db, Service::stream}, Answered::task, FailedTask::b),
        row("stop_screen_stream", {}, {Service::stream}, Answered::task, FailedTask::b),
        row("get_engine_status", {}, {Service::engine}, Answered::task, FailedTask::b),
        row("engine_start", {}, {Service::engine, Service::db}, Answered::task, FailedTask::a),
        row("engine_stop", {}, {Service::engine, Service::db}, Answered::task, FailedTask::a),
        row("list_automations", {}, {Service::engine}, Answered::task, FailedTask::b),
        row("patch_automation",
            {{"name", ArgumentKind::value},
             {"enabled", ArgumentKind::value},
             {"settings", ArgumentKind::value}},
            {Service::engine}, Answered::task, FailedTask::b),
        row("get_update_status", {}, {Service::updates}, Answered::task, FailedTask::a),
        row("check_for_updates", {}, {Service::app, Service::updates}, Answered::task,
            FailedTask::a),
        row("dismiss_update", {}, {Service::app, Service::updates}, Answered::task, FailedTask::a),
        row("open_update_download", {}, {Service::updates}, Answered::task, FailedTask::a),
    };
    // The support-report commands reject a failed task with their own fixed texts.
    for (auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
             {"prepare_support_report", "Could not prepare the report"},
             {"send_support_report", "Could not send the report; retry uses the same report ID"},
             {"save_support_report", "Could not save the report"}}) {
        // A name that matches no row is passed over without an error, unlike in attach. Renaming a
        // support-report command therefore means renaming it in this list too, or its row, which
        // is of class C, keeps an empty failed_text.
        for (auto& entry : table) {
            if (entry.name == name)
                entry.failed_text = text;
        }
    }
    // The lambda gives a function without parameters the shape of a CommandBody. The row lists no
    // services, so this command can answer even while the application handle is still null.
    attach(table, "get_app_info",
           [](const CommandInput&) -> common::Result<json::Value> { return get_app_info(); });
    // Takes no kinds, so a group that attaches through it leaves the argument kinds of its rows as
    // written above. It holds table by reference and must not be kept after build_table returns.
    const auto attach_here = [&table](std::string_view name, CommandBody body) {
        attach(table, name, std::move(body));
    };
    // The order of these calls matters only if two groups name the same row; the later body then
    // replaces the earlier one. An exception from one of them abandons the whole table.
    attach_settings_commands(attach_here);
    attach_profile_commands(attach_here);
    attach_stats_commands(attach_here);
    attach_backup_commands(attach_here);
    attach_input_commands(table);
    attach_screen_commands(table);
    attach_device_controls(table);
    attach_export_commands(table);
    attach_pairing_commands(table);
    attach_stream_commands(table);
    attach_update_commands(table);
    attach_screen_control_commands(table);
    attach_engine_commands(table);
    attach_automation_commands(table);
    attach_game_control_commands(table);
    attach_support_commands(table);
    return table;
}

}  // namespace

// Scans the rows from the front and changes the first one with this name. It sits outside the
// unnamed namespace because the command groups in other source files call it.
void attach(std::vector<CommandRow>& table, std::string_view name, CommandBody body,
            std::vector<ArgumentKind> kinds) {
    for (auto& entry : table) {
        if (entry.name != name)
            continue;
        // An empty list means the row keeps its kinds, and the count is then not compared, even
        // for a row with arguments. export_share_images is attached this way, so its images
        // argument stays a plain value.
        if (!kinds.empty()) {
            // Compared before anything is written, so a mismatch leaves the row as it was. Two
            // kinds for execute_device_control, which has the single key action, would throw here.
            if (kinds.size() != entry.arguments.size())
                throw std::logic_error("argument kinds do not fit the row " + entry.name);
            for (std::size_t i = 0; i < kinds.size(); ++i)
                entry.arguments[i].kind = kinds[i];
        }
        entry.body = std::move(body);
        return;
    }
    // Reached when the loop found no row. Since attaching happens while the table is built, a
    // misspelled name shows up at the first use of command_table and not when the page makes the
    // call.
    throw std::logic_error("no command row " + std::string(name));
}

std::string_view service_name(Service service) {
    // There is no default case, so a compiler can warn when a new Service value is not handled
    // here.
    switch (service) {
        case Service::db:
            return "db";
        case Service::engine:
            return "engine";
        case Service::profiles:
            return "profiles";
        case Service::stream:
            return "stream";
        case Service::reports:
            return "reports";
        case Service::updates:
            return "updates";
        case Service::app:
            return "app";
    }
    // Only a value outside the enumerators gets this far.
    return "unknown";
}

const std::vector<CommandRow>& command_table() {
    // Initialisation of a local static runs once even when several threads arrive together. If
    // build_table throws, the exception reaches the caller, and the next call builds again.
    static const std::vector<CommandRow> table = build_table();
    return table;
}

}  // namespace corvane::commands
