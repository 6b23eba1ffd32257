#pragma once
// Read-only questions about the device's apps: which package is in front, whether a package's
// process runs, whether the lock screen shows, which installed packages match a search. Each is a
// short sequence of "adb shell" dumps; no command here sends input, so none moves the input epoch.
// Failures never fail a call: they become part of the answer.

#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace corvane::adb {

// Which package the device shows in front; exactly one of the two is set.
struct ForegroundApp {
    std::optional<std::string> package;
    std::optional<std::string> error;

    bool operator==(const ForegroundApp&) const = default;
};

struct AppRunState {
    std::string package;       // the package asked about
    ForegroundApp foreground;  // taken first, for the same device
    bool is_running = false;   // a process of the package was seen
    // Set only when pidof and both ps forms failed: their failure texts joined with "; ".
    std::optional<std::string> process_error;
};

// The window manager's dump, then the activity manager's (6 s each).
ForegroundApp foreground_app(std::string_view serial);

// foreground_app, then "pidof" (5 s) and, when that does not tell, "ps -A" or plain "ps" (6 s).
AppRunState app_run_state(std::string_view serial, std::string_view package);

// The window policy dump, then the full window dump (6 s each); a "false" in the policy dump is
// final. Nothing when neither tells.
std::optional<bool> keyguard_state(std::string_view serial);

// "pm list packages" (10 s), filtered by the search text lower-cased:
// {ok, search, matches, total_packages, message} or {ok false, search, matches [], error}.
json::Value find_packages(std::string_view serial, std::string_view search);

}  // namespace corvane::adb
