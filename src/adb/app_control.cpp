/*
 * Drives an app and the lock screen through a sequence of adb commands and reports each outcome as
 * a JSON reply built by small helpers. Launching asks the device for the launcher component before
 * starting it. run_device_control builds on launch_game and force_stop_game and reads their
 * replies by key, so "ok", "message", "output" and "error" must keep their names and meaning
 * across these functions. Unlocking reads the keyguard state again between steps, because what the
 * device shows at that moment decides whether the next action may be sent.
 */
#include "adb/app_control.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "adb/app_control_parse.hpp"
#include "adb/app_state.hpp"
#include "adb/device_shell.hpp"
#include "adb/input_coordinator.hpp"
#include "adb/run_adb.hpp"
#include "adb/wm_size_parse.hpp"
#include "common/text_case.hpp"

namespace corvane::adb {
namespace {

// The limit is per command: launch_game runs up to three, so its commands together may use 30 s.
constexpr std::uint64_t app_command_time_limit_s = 10;
constexpr std::uint64_t keyguard_command_time_limit_s = 6;

constexpr const char* launcher_category = "android.intent.category.LAUNCHER";

// Packages and components reach the device's shell, which parses the joined line again.
AdbOutput resolve_launcher_activity(std::string_view serial, std::string_view package) {
    return run_adb_locked(
        serial,
        {"shell", "cmd", "package", "resolve-activity", "--brief", "-a",
         "android.intent.action.MAIN", "-c", launcher_category, quote_for_device_shell(package)},
        app_command_time_limit_s);
}

// Success needs both a good exit status and output free of error text. When this is false
// launch_game goes on to the monkey, while launch_game_gles reports a failure.
bool worked(const AdbOutput& out) {
    return out.success && !run_reports_error(out.stdout, out.stderr);
}

json::Value launched(std::string message, const std::string& output) {
    return json::Value{{"ok", true}, {"message", std::move(message)}, {"output", output}};
}

json::Value failed(std::string error) {
    return json::Value{{"ok", false}, {"error", std::move(error)}};
}

json::Value dry_run_reply(std::string message) {
    return json::Value{{"ok", true}, {"message", std::move(message)}, {"dry_run", true}};
}

// A missing key or a value that is not a boolean reads as false, so a step counts as done only
// when its reply says so outright.
bool member_is_true(const json::Value& reply, const char* key) {
    const auto found = reply.find(key);
    return found != reply.end() && found->is_boolean() && found->get<bool>();
}

// Replies differ in their keys: a successful launch has no "error" and a failed one no "message".
// Null fills the gap, so the combined reply has the same keys in both cases.
json::Value member_or_null(const json::Value& reply, const char* key) {
    const auto found = reply.find(key);
    return found == reply.end() ? json::Value(nullptr) : *found;
}

json::Value dismissal_failed(const AdbOutput& out) {
    return failed(fmt::format("Keyguard dismissal failed: {} {}", out.stdout, out.stderr));
}

}  // namespace

json::Value launch_game(std::string_view serial, std::string_view package, bool dry_run) {
    if (dry_run)
        return dry_run_reply(fmt::format("Would launch {}", package));
    const std::string done = fmt::format("Launched {}", package);

    const AdbOutput resolved = resolve_launcher_activity(serial, package);
    // The exit status of the resolve command is not consulted; a usable component line is enough.
    // Without one, control falls through to the monkey.
    if (const auto component = launch_component(resolved.stdout)) {
        const AdbOutput started = run_adb_locked(
            serial, {"shell", "am", "start", "-n", quote_for_device_shell(*component)},
            app_command_time_limit_s);
        if (worked(started))
            return launched(done, started.stdout);
    }

    // The closing "1" asks for a single event, and the launcher category limits the monkey to the
    // activity that opens the app.
    const AdbOutput monkey = run_adb_locked(
        serial,
        {"shell", "monkey", "-p", quote_for_device_shell(package), "-c", launcher_category, "1"},
        app_command_time_limit_s);
    // Some devices report the monkey as failed although its event went in, so its summary line
    // counts as well as the exit code.
    if (monkey.success ||
        common::ascii_lower(monkey.stdout).find("events injected") != std::string::npos)
        return launched(done, monkey.stdout);
    return failed(fmt::format("Launch may have failed: {}",
                              monkey.stdout.empty() ? monkey.stderr : monkey.stdout));
}

json::Value launch_game_gles(std::string_view serial, std::string_view package, bool dry_run,
                             bool force_gles) {
    // This test comes before the dry-run test because launch_game answers dry runs with its own
    // message.
    if (!force_gles)
        return launch_game(serial, package, dry_run);
    if (dry_run)
        return dry_run_reply("Would launch game using OpenGL ES");

    const AdbOutput resolved = resolve_launcher_activity(serial, package);
    // A component comes back even when resolving failed, so there is no branch for a missing one.
    const std::string component = gles_launch_component(resolved.stdout, package);
    const AdbOutput started =
        run_adb_locked(serial,
                       {"shell", "am", "start", "-n", quote_for_device_shell(component), "-e",
                        "unity", "-force-gles30"},
                       app_command_time_limit_s);
    if (worked(started))
        return launched("Launched game using OpenGL ES", started.stdout);
    return failed(fmt::format("OpenGL ES launch failed: {} {}", started.stdout, started.stderr));
}

json::Value force_stop_game(std::string_view serial, std::string_view package, bool dry_run) {
    if (dry_run)
        return dry_run_reply(fmt::format("Would force-stop {}", package));
    const AdbOutput out =
        run_adb_locked(serial, {"shell", "am", "force-stop", quote_for_device_shell(package)},
                       app_command_time_limit_s);
    if (out.success)
        return json::Value{{"ok", true}, {"message", fmt::format("Force-stopped {}", package)}};
    return failed("Force-stop failed: " + out.stderr);
}

json::Value dismiss_keyguard(std::string_view serial, bool dry_run) {
    // The state is optional, so comparing with true rejects both "not showing" and "unknown". It
    // stands before the dry-run test, which means a dry run fails too when no lock screen is seen.
    if (keyguard_state(serial) != true)
        return failed("Keyguard is not confirmed visible; no unlock action sent");
    if (dry_run)
        return json::Value{{"ok", true}, {"dry_run", true}, {"action", "dismiss_keyguard"}};

    // KEYCODE_WAKEUP leaves a display that is already on as it is, whereas the power key would
    // switch it off.
    const AdbOutput wake = run_adb_locked(serial, {"shell", "input", "keyevent", "KEYCODE_WAKEUP"},
                                          keyguard_command_time_limit_s);
    if (!wake.success)
        return dismissal_failed(wake);
    const AdbOutput dismiss =
        run_adb_locked(serial, {"shell", "wm", "dismiss-keyguard"}, keyguard_command_time_limit_s);
    if (!dismiss.success)
        return dismissal_failed(dismiss);

    const auto after_dismiss = keyguard_state(serial);
    // Three outcomes part here: false means the lock screen is gone and the work is done, no value
    // stops with an error, and true goes on to the swipe.
    if (after_dismiss == false)
        return json::Value{{"ok", true}, {"action", "dismiss_keyguard"}};
    if (!after_dismiss)
        return failed("Could not verify keyguard dismissal");

    const AdbOutput size =
        run_adb_locked(serial, {"shell", "wm", "size"}, keyguard_command_time_limit_s);
    const auto display = size.success ? parse_wm_size(size.stdout) : std::nullopt;
    if (!display)
        return failed("Could not determine display size for keyguard gesture");

    // The lock screen may have gone while the size was being read, and the swipe would then land
    // in whatever app is in front.
    if (keyguard_state(serial) != true)
        return failed("Keyguard changed before gesture; retry the state check");

    const UnlockSwipe swipe = unlock_swipe(display->first, display->second);
    // The same x at both ends keeps the gesture vertical; the last argument is its duration, 300
    // ms.
    const AdbOutput swiped = run_adb_locked(
        serial,
        {"shell", "input", "swipe", std::to_string(swipe.x), std::to_string(swipe.y_from),
         std::to_string(swipe.x), std::to_string(swipe.y_to), "300"},
        keyguard_command_time_limit_s);
    if (!swiped.success)
        return failed("Keyguard gesture failed: " + swiped.stderr);

    // An unknown state after the swipe counts as still locked: the user has to look.
    const bool unlocked = keyguard_state(serial) == false;
    json::Value reply = {{"ok", unlocked}, {"action", "dismiss_keyguard"}};
    if (unlocked)
        reply["error"] = nullptr;
    else
        reply["error"] = "Keyguard is still visible; unlock the device manually";
    return reply;
}

json::Value run_device_control(std::string_view serial, std::string_view package, bool dry_run,
                               bool hard_restart) {
    if (!hard_restart) {
        // launch_game sets "dry_run" only for a dry run; writing it here gives real launches an
        // explicit false.
        json::Value reply = launch_game(serial, package, dry_run);
        reply["action"] = "launch_app";
        reply["dry_run"] = dry_run;
        return reply;
    }
    json::Value stop = force_stop_game(serial, package, dry_run);
    json::Value reply = {{"action", "force_stop_launch"}, {"dry_run", dry_run}};
    json::Value steps = json::Value::array();
    // A failed stop ends the sequence without a launch, so "steps" then holds one reply instead of
    // two.
    if (!member_is_true(stop, "ok")) {
        reply["ok"] = false;
        reply["error"] = stop.contains("error") ? stop["error"] : json::Value("Force-stop failed");
        steps.push_back(std::move(stop));
        reply["steps"] = std::move(steps);
        return reply;
    }
    json::Value launch = launch_game(serial, package, dry_run);
    reply["ok"] = member_is_true(launch, "ok");
    reply["message"] = member_or_null(launch, "message");
    reply["output"] = member_or_null(launch, "output");
    reply["error"] = member_or_null(launch, "error");
    // The replies are moved only after the members above were copied out of them; moving earlier
    // would leave nothing to read. Stop goes in before launch, so "steps" follows the order of
    // execution.
    steps.push_back(std::move(stop));
    steps.push_back(std::move(launch));
    reply["steps"] = std::move(steps);
    return reply;
}

}  // namespace corvane::adb
