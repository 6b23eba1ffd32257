#pragma once
// Starting, force-stopping and unlocking the game. Each operation runs a short fixed sequence of
// "adb shell" commands and answers with a small JSON reply ({ok, message | error, ...}); nothing
// retries on its own. A dry run sends nothing, logs nothing and answers at once with `dry_run`
// true (dismiss_keyguard still reads the lock-screen state first).

#include <string_view>

#include "json/value.hpp"

namespace corvane::adb {

// resolve-activity for the launcher component, "am start -n" with it, and the monkey when that
// did not work: {ok, message "Launched {package}", output} or {ok false, error}.
json::Value launch_game(std::string_view serial, std::string_view package, bool dry_run);

// With force_gles, "am start -n {component} -e unity -force-gles30" (no monkey fallback);
// otherwise launch_game.
json::Value launch_game_gles(std::string_view serial, std::string_view package, bool dry_run,
                             bool force_gles);

json::Value force_stop_game(std::string_view serial, std::string_view package, bool dry_run);

// Wake, ask the window manager to dismiss the lock screen, and swipe up only when the lock screen
// showed both after that request and right before the gesture.
json::Value dismiss_keyguard(std::string_view serial, bool dry_run);

// The app watchdog's recovery: launch ("launch_app"), or force-stop then launch
// ("force_stop_launch", with the replies of both in `steps`).
json::Value run_device_control(std::string_view serial, std::string_view package, bool dry_run,
                               bool hard_restart);

}  // namespace corvane::adb
