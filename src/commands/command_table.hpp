#pragma once
// Every command the page may call, as data: its name, its argument keys in decoding order, the
// services it fetches in order, whether it is answered inline or as a task, the rejection class of
// a failed task, and its body (none until the body's service exists; the shell then answers
// "Command {name} not found").
//
// What this unit holds: the command layer over lib: command_table (all 48 rows as data: name,
// argument keys and kinds in decoding order, services in fetch order, inline or task, failed-task
// class A/B/C and fixed text, the body or none), decode_arguments (the record reader's texts behind
// "invalid args {key} for command {command}: …"; a channel argument is the call's own message
// channel named as {"$channel": id}, anything else under its key "expected a message channel"), the
// frame run_command (services, arguments, body, one reply), Dispatcher/invoke_handler (the
// platform::CommandDispatcher: exact names; a row without a body is not handled), BlockingPool (a
// worker per waiting job up to 512, idle ones end after 10 s, started through ThreadStarter),
// read_configured_device/read_configured_package/read_dry_run, get_app_info; the bodies in one file
// per group, each handing its bodies to the table through one attach function: settings_commands
// (apply_settings_patch, the device connect and the profile reset after a patch naming
// adb_device), profile_commands (get_game_profile, refresh_game_profile, get_game_tool_export,
// inline on the calling thread), stats_commands
// (claim_page), backup_commands over backup_file (kBackupSizeLimit, 512 MiB: the most an export
// writes and an import reads; make_backup_text: the indented text made while the claims are read
// one at a time (db::export_database_streamed), in parts of a mebibyte; write_backup_file through
// common/atomic_file; import_backup_file: regular files only, opened without waiting, read to at
// most one byte past the limit, checked as JSON, then db::import_database_text reads the claims one
// element at a time and drops the text before writing, and a successful import resets the game
// profile), common::replace_file for the backup, the activity log and the game save; the device
// bodies fill their rows
// through the table's attach directly, which also types a row's arguments: input_commands (the six
// raw inputs), screen_commands (get_screen_info, get_screen_frame in base64), stream_commands
// (start_screen_stream with the call's channel, stop_screen_stream, get_screen_stream_status and
// acknowledge_screen_video inline), screen_control_commands (screen_control_event: touches and keys
// through the stream's control socket only), device_controls (list_device_controls,
// execute_device_control), engine_commands (engine_start, engine_stop: the engine change and the
// stored engine.desired_running under the engine lock; get_engine_status), automation_commands
// (list_automations, patch_automation: the byte-exact name lookup, the patch checked whole by the
// pure automation_patch_rules against the descriptor's own schema before
// update_automation_settings, then toggle_automation; enabled and settings read as the kinds
// optional_bool and optional_map), pairing_commands (pair_wireless_device: the link's request check
// and a device address every later use accepts, the pairing, adb_device, the connection, the
// profile reset), export_commands (export_activity_log,
// export_share_images, export_game_save_to_file over write_activity_log,
// decode_share_image_argument, write_share_images, write_tool_export_copy and file_name_safe; share
// images as new files O_CREAT|O_EXCL|O_NOFOLLOW, the activity log and the game save through
// replace_file; times from Application::clock), update_commands (open_external_url, and the
// update commands over AppServices::updates: check_for_updates and dismiss_update announce the
// status on "engine-event" before replying), support_commands (health_preview over the health
// counters; prepare_support_report reading `input` as a ReportInput, its rejection given
// unchanged, over the application's services, lib::log_file_path() and config.yaml;
// send_support_report to AppServices::service_api_base; save_support_report through the
// application's dialogs and common::write_file_replacing); the whole task (fetch, decoding, body,
// dialog waits, reply) runs on one pool thread; src/main.cpp hands invoke_handler to the shell,
// which finds the application through the setup hook's cell; log target "app_lib::commands".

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
