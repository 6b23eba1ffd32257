/*
 * Turns each direct input into an argument list, a dry-run label and a deadline, and passes them
 * to send_input. That step either logs the label or runs the command through the input
 * coordinator, and with_keys then adds the call's own parameters to the answer. The parameters are
 * therefore echoed on success, failure and dry run alike.
 */
#include "adb/input_commands.hpp"

#include <fmt/format.h>

#include "adb/device_shell.hpp"
#include "adb/input_arguments.hpp"
#include "adb/input_coordinator.hpp"
#include "adb/log_target.hpp"
#include "common/log.hpp"

namespace corvane::adb {

namespace {

std::string number(std::int32_t value) {
    return std::to_string(value);
}

// Merges `keys` over the answer, replacing a key of the same name. The dry_run flag is written
// last and for real runs too, because send_input reports it only for a dry run.
json::Value with_keys(json::Value answer, const json::Value& keys, bool dry_run) {
    for (const auto& [key, value] : keys.items())
        answer[key] = value;
    answer["dry_run"] = dry_run;
    return answer;
}

}  // namespace

json::Value send_input(std::string_view serial, std::vector<std::string> input_args, bool dry_run,
                       std::string_view label, common::Duration deadline) {
    // Returns before the coordinator is reached, so a dry run neither moves the epoch nor is
    // refused during a manual gesture.
    if (dry_run) {
        common::logger(log_target)->info("[dry run] {}", label);
        return json::Value{{"ok", true}, {"dry_run", true}};
    }
    // The coordinator recognises an input by these two leading words; without them the command
    // would run without its lock. {"tap", "5", "9"} becomes {"shell", "input", "tap", "5", "9"}.
    input_args.insert(input_args.begin(), {"shell", "input"});
    const auto out = run_adb_locked(serial, std::move(input_args), deadline);
    if (out.success)
        return json::Value{{"ok", true}};
    return json::Value{{"ok", false}, {"error", fmt::format("Input failed: {}", out.stderr)}};
}

json::Value adb_tap(std::string_view serial, std::int32_t x, std::int32_t y, bool dry_run) {
    return with_keys(send_input(serial, {"tap", number(x), number(y)}, dry_run,
                                fmt::format("Would tap ({}, {})", x, y), input_deadline(0)),
                     {{"x", x}, {"y", y}}, dry_run);
}

json::Value adb_swipe(std::string_view serial, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                      std::int32_t y2, std::int32_t duration_ms, bool dry_run) {
    auto args = input_command_args(
        "swipe", {number(x1), number(y1), number(x2), number(y2), number(duration_ms)});
    // The duration goes into both the command and the deadline: a 300 ms swipe may run for 5.3 s.
    return with_keys(
        send_input(serial, std::move(args), dry_run,
                   fmt::format("Would swipe ({},{}) -> ({},{}) {}ms", x1, y1, x2, y2, duration_ms),
                   input_deadline(duration_ms)),
        {{"x1", x1}, {"y1", y1}, {"x2", x2}, {"y2", y2}, {"duration_ms", duration_ms}}, dry_run);
}

// Only the argument sent to the device is quoted; the label and the answer keep the key code as it
// was given.
json::Value adb_keyevent(std::string_view serial, std::string_view keycode, bool dry_run) {
    return with_keys(send_input(serial, {"keyevent", quote_for_device_shell(keycode)}, dry_run,
                                fmt::format("Would send keyevent {}", keycode), input_deadline(0)),
                     {{"keycode", keycode}}, dry_run);
}

// Down and up are separate commands. Each takes the coordinator for itself and moves the epoch,
// and neither sets the manual gesture flag.
json::Value adb_touch_down(std::string_view serial, std::int32_t x, std::int32_t y, bool dry_run) {
    return with_keys(
        send_input(serial, {"touchscreen", "motionevent", "DOWN", number(x), number(y)}, dry_run,
                   fmt::format("Would touch down ({},{})", x, y), input_deadline(0)),
        {{"x", x}, {"y", y}}, dry_run);
}

json::Value adb_touch_up(std::string_view serial, std::int32_t x, std::int32_t y, bool dry_run) {
    return with_keys(
        send_input(serial, {"touchscreen", "motionevent", "UP", number(x), number(y)}, dry_run,
                   fmt::format("Would touch up ({},{})", x, y), input_deadline(0)),
        {{"x", x}, {"y", y}}, dry_run);
}

json::Value adb_long_press(std::string_view serial, std::int32_t x, std::int32_t y,
                           std::int32_t duration_ms, bool dry_run) {
    // x - 1 cannot overflow: it is only taken for x of 1 or more; x + 1 only for x of 0 or less.
    const std::int32_t beside = x >= 1 ? x - 1 : x + 1;
    // The drag keeps y and shifts x by one pixel: a press at x = 540 ends at 539, and one at x = 0
    // ends at 1.
    auto args = input_command_args(
        "draganddrop", {number(x), number(y), number(beside), number(y), number(duration_ms)});
    return with_keys(send_input(serial, std::move(args), dry_run,
                                fmt::format("Would long press ({},{}) {}ms", x, y, duration_ms),
                                input_deadline(duration_ms)),
                     {{"x", x}, {"y", y}, {"duration_ms", duration_ms}}, dry_run);
}

}  // namespace corvane::adb
