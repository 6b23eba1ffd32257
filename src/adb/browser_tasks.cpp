/*
 * Lists and removes the device's tasks through the activity manager and leaves the reading of the
 * listing to parse_freeform_tasks. Listing uses run_adb_locked, while removal takes the input
 * coordinator's lock itself and calls run_adb under it.
 */
#include "adb/browser_tasks.hpp"

#include <string>

#include "adb/device_facts.hpp"
#include "adb/input_coordinator.hpp"
#include "adb/run_adb.hpp"

namespace corvane::adb {
namespace {

constexpr std::uint64_t task_command_seconds = 5;

}  // namespace

std::vector<FreeformTask> freeform_window_bounds(std::string_view serial) {
    const AdbOutput listed =
        run_adb_locked(serial, {"shell", "am", "stack", "list"}, task_command_seconds);
    // Callers cannot tell a failed listing from a device without freeform windows.
    if (!listed.success)
        return {};
    return parse_freeform_tasks(listed.stdout);
}

BrowserTask browser_popup_task(std::string_view serial, const FreeformTask& task) {
    return popup_task_for_density(task, screen_density(serial));
}

json::Value close_browser_task(std::string_view serial, std::int32_t task_id, bool dry_run) {
    if (task_id < 1)
        return json::Value{{"ok", false}, {"error", "Invalid task"}};
    // A dry run also takes the lock, so it can report an unavailable coordinator, but it returns
    // before the epoch moves.
    auto guard = input_coordinator().mutex().lock();
    if (!guard)
        return json::Value{{"ok", false}, {"error", "Input coordinator unavailable"}};
    if (dry_run)
        return json::Value{{"ok", true}, {"dry_run", true}};
    auto& state = **guard;
    // The step stays whatever the command gives: the device may have removed the task.
    advance_input_epoch(state);
    // The guard is held until the return, so no other holder of the lock can move the epoch
    // between the step above and the value reported.
    const AdbOutput removed = run_adb(
        serial, {"shell", "am", "stack", "remove", std::to_string(task_id)}, task_command_seconds);
    return json::Value{
        {"ok", removed.success},
        {"error", removed.success ? json::Value(nullptr) : json::Value(removed.stderr)},
        {"screen_epoch", state.input_epoch}};
}

}  // namespace corvane::adb
