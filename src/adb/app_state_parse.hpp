#pragma once
// Readers of the device's dumps for the app state queries: which package a focus line names,
// whether the lock screen shows, whether a ps line belongs to a package. Pure text functions,
// so they are tested alone and fuzzed on arbitrary bytes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::adb {

// An Android package name: at least two "."-separated segments, none empty, each of ASCII
// letters, digits and "_", the first beginning with a letter ("com.2game" passes, "1.2.3" not).
bool is_package_name(std::string_view token);

// The package a dump line names. The line is split at "/" and each piece, first to last, is cut
// into tokens at every character other than ASCII letters, digits, "." and "_"; within a piece the
// tokens are tried from the last, so "u0 com.example.game/.MainActivity" gives com.example.game.
std::optional<std::string> package_from_line(std::string_view line);

// The foreground package of one dump ("dumpsys window" or "dumpsys activity activities"): the
// first focus line in output order decides (the notification shade means com.android.systemui);
// only when no focus line names a package are the "packageName=" lines tried.
std::optional<std::string> foreground_package_in_dump(std::string_view dump);

// What one dump says of the lock screen: true when a keyguard key has the value "true", false
// when one has "false" and none "true", nothing when no key has either value.
std::optional<bool> keyguard_in_dump(std::string_view dump);

// True when the line's last white-space-separated field is the package or one of its secondary
// processes ("{package}:{name}").
bool ps_line_is_package(std::string_view line, std::string_view package);

// True when some line of a "ps" listing is a process of the package.
bool ps_lists_package(std::string_view listing, std::string_view package);

// "{command} failed: {stderr}", the command's arguments joined with blanks; "no stderr" when the
// run left nothing on standard error.
std::string command_failure_text(const std::vector<std::string>& args,
                                 std::string_view stderr_text);

}  // namespace corvane::adb
