/*
 * Turns six argument readers into command bodies that each send one input. The shared wrapper
 * input_body looks up the device and the dry-run switch, then calls the lambda given to it, which
 * picks its arguments by name and calls the matching adb function. Whatever that function answers,
 * reply or error, becomes the command's result.
 */
#include "commands/input_commands.hpp"

#include "adb/input_commands.hpp"
#include "commands/configured.hpp"
#include "lib/application.hpp"

namespace corvane::commands {
namespace {

// Stands in only when durationMs is absent: a given 0 is a value, so value_or passes it on as 0.
constexpr std::int32_t default_swipe_ms = 250;
constexpr std::int32_t default_long_press_ms = 700;

// The device and the switch as the call finds them, then the one input.
template <class Send>
CommandBody input_body(Send send) {
    // Captures `send` by copy because the body is kept in the table and runs long after input_body
    // has returned; a reference would dangle.
    return [send](const CommandInput& input) -> common::Result<json::Value> {
        db::Database& database = *input.app->services.db;
        const std::string device = read_configured_device(database);
        const bool dry_run = read_dry_run(database);
        return send(device, input.args, dry_run);
    };
}

}  // namespace

void attach_input_commands(std::vector<CommandRow>& table) {
    using Kind = ArgumentKind;
    attach(table, "input_tap",
           input_body([](const std::string& device, const Arguments& args, bool dry_run) {
               return adb::adb_tap(device, args.i32("x"), args.i32("y"), dry_run);
           }),
           {Kind::i32, Kind::i32});
    // The kinds stand in the order x1, y1, x2, y2, durationMs; only the last may be left out.
    attach(table, "input_swipe",
           input_body([](const std::string& device, const Arguments& args, bool dry_run) {
               return adb::adb_swipe(
                   device, args.i32("x1"), args.i32("y1"), args.i32("x2"), args.i32("y2"),
                   args.optional_i32("durationMs").value_or(default_swipe_ms), dry_run);
           }),
           {Kind::i32, Kind::i32, Kind::i32, Kind::i32, Kind::optional_i32});
    attach(table, "input_key",
           input_body([](const std::string& device, const Arguments& args, bool dry_run) {
               return adb::adb_keyevent(device, args.text("keycode"), dry_run);
           }),
           {Kind::text});
    attach(table, "input_long_press",
           input_body([](const std::string& device, const Arguments& args, bool dry_run) {
               return adb::adb_long_press(
                   device, args.i32("x"), args.i32("y"),
                   args.optional_i32("durationMs").value_or(default_long_press_ms), dry_run);
           }),
           {Kind::i32, Kind::i32, Kind::optional_i32});
    // Down and up are separate calls with no state between them here, so the caller pairs them.
    attach(table, "input_down",
           input_body([](const std::string& device, const Arguments& args, bool dry_run) {
               return adb::adb_touch_down(device, args.i32("x"), args.i32("y"), dry_run);
           }),
           {Kind::i32, Kind::i32});
    attach(table, "input_up",
           input_body([](const std::string& device, const Arguments& args, bool dry_run) {
               return adb::adb_touch_up(device, args.i32("x"), args.i32("y"), dry_run);
           }),
           {Kind::i32, Kind::i32});
}

}  // namespace corvane::commands
