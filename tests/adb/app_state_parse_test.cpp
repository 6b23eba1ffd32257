/*
 * Checks the parsers that turn adb text into a foreground package, a keyguard state or a process
 * match, using literal strings and no device. The package tests build up from a single token to a
 * line and then a whole dump, so a failure in an early one usually explains those after it. Inputs
 * with no usable answer are expected to give an empty optional, kept apart from a definite false.
 * The tests share no state and can run in any order.
 */
#include "adb/app_state_parse.hpp"

#include <gtest/gtest.h>

namespace corvane::adb {
namespace {

// A name needs at least two non-empty parts of ASCII letters, digits and "_", joined by dots. A
// digit may open a later part, as in com.2game, but not the whole name, as in 1.2.3.
TEST(PackageName, TokensAndLines) {
    struct Case {
        const char* token;
        bool valid;
    } tokens[] = {
        {"com.game", true},   {"com.game2", true},      {"com.2game", true},  {"a.b_c.D9", true},
        {"1.2.3", false},     {"mCurrentFocus", false}, {"com..game", false}, {".com.game", false},
        {"com.game.", false}, {"_com.game", false},     {"com.ga-me", false}, {"", false},
        {".", false},         {"com.gäme", false},
    };
    for (const auto& c : tokens)
        EXPECT_EQ(is_package_name(c.token), c.valid) << c.token;

    // In "x=com.example-game" the "-" ends a token, leaving com.example and game. The last one is
    // tried first but has no dot, so com.example is the result.
    struct LineCase {
        const char* line;
        const char* package;  // nullptr: none
    } lines[] = {
        {"mCurrentFocus=Window{1f2e3d u0 com.example.game/com.example.game.MainActivity}",
         "com.example.game"},
        {"mFocusedApp=ActivityRecord{4c1 u0 com.example.game/.MainActivity t12}",
         "com.example.game"},
        // Tokens are tried from the last one of a piece.
        {"packageName=com.example.game processName=x", "com.example.game"},
        {"a.first b.second", "b.second"},
        // The piece after "/" is looked at only when the first yields nothing.
        {"mCurrentFocus=Window{2a u0 StatusBar/com.other.app}", "com.other.app"},
        {"mCurrentFocus=null", nullptr},
        {"", nullptr},
        {"////", nullptr},
        // A token runs only over letters, digits, "." and "_".
        {"x=com.example-game", "com.example"},
        {"x=com-game", nullptr},
        {"ResumedActivity: ActivityRecord{9 u0 org.sample.app/.Main}", "org.sample.app"},
    };
    for (const auto& c : lines) {
        // Read through value_or below, so that a missing result shows as a readable mismatch;
        // dereferencing an empty optional would be undefined.
        const auto found = package_from_line(c.line);
        if (c.package == nullptr)
            EXPECT_FALSE(found.has_value()) << c.line << " gave " << found.value_or("");
        else
            EXPECT_EQ(found.value_or("<none>"), c.package) << c.line;
    }
}

// Two passes over the dump: focus lines from top to bottom, then packageName= lines if those named
// nothing. So com.top.app wins although com.listed.app stands above it. The notification shade has
// no package in its line and is mapped to com.android.systemui.
TEST(ForegroundDump, FocusLinesComeFirstInOutputOrder) {
    struct Case {
        const char* name;
        const char* dump;
        const char* package;
    } cases[] = {
        {"notification shade", "  mCurrentFocus=Window{2a9b u0 NotificationShade}\n",
         "com.android.systemui"},
        {"first focus line decides, whatever its key",
         "  mFocusedApp=ActivityRecord{4c1 u0 com.first.app/.Main t12}\r\n"
         "  mCurrentFocus=Window{1 u0 com.second.app/com.second.app.Main}\r\n",
         "com.first.app"},
        {"null focus goes on to the next line",
         "mCurrentFocus=null\nmTopFullscreenOpaqueWindowState=Window{5 u0 com.next.app/.A}\n",
         "com.next.app"},
        {"focus lines before packageName= lines",
         "    packageName=com.listed.app\n  topResumedActivity=ActivityRecord{7 u0 com.top.app/.A}",
         "com.top.app"},
        {"packageName= pass when no focus line names a package",
         "mCurrentFocus=null\n  packageName=com.fallback.app processName=com.fallback.app:x\n",
         "com.fallback.app"},
        {"a packageName= line is not a focus line",
         "mCurrentFocus=null\nWindow #3 com.not.read/.A\n", nullptr},
        {"nothing usable", "WINDOW MANAGER WINDOWS\n  mCurrentFocus=null\n", nullptr},
        {"empty", "", nullptr},
    };
    for (const auto& c : cases) {
        const auto found = foreground_package_in_dump(c.dump);
        if (c.package == nullptr)
            EXPECT_FALSE(found.has_value()) << c.name;
        else
            EXPECT_EQ(found.value_or("<none>"), c.package) << c.name;
    }
}

// One recognised true decides, wherever it stands; otherwise a recognised false does, and with
// neither the state is unknown. In "mIsShowing==true" the key ends at the first "=", which leaves
// "=true", not a boolean, so nothing is learned.
TEST(KeyguardDump, KeysValuesAndSeparators) {
    struct Case {
        const char* name;
        const char* dump;
        // Empty means unknown. Comparing whole optionals keeps that apart from false, which the
        // keyguard operation must not confuse.
        std::optional<bool> showing;
    } cases[] = {
        {"true wins over an earlier false", "mShowingLockscreen=false mDreamingLockscreen=true",
         true},
        {"false alone", "isKeyguardShowing=FALSE", false},
        {"case ignored in keys", "ISKEYGUARDSHOWING=true", true},
        {"non-boolean values ignored", "mIsShowing=1", std::nullopt},
        {"empty value ignored", "mIsShowing=", std::nullopt},
        {"unknown key ignored", "mKeyguardShowing=true", std::nullopt},
        {"comma and semicolon separate", "x=1,mIsShowing=true;y=2", true},
        {"value ends at a separator", "mIsShowing=false;mShowingLockscreen=nope", false},
        {"Unicode white space separates", "mIsShowing=true\u00a0other", true},
        {"a value must be exactly true", "mIsShowing=truex", std::nullopt},
        {"key ends at the first =", "mIsShowing==true", std::nullopt},
        {"no key", "KeyguardController:\n  state=idle", std::nullopt},
        {"several lines", "  KeyguardServiceDelegate\n    showing=true\n    mIsShowing=false\n",
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keyguard_in_dump(c.dump), c.showing) << c.name;
}

// The last field must be the package itself or the package followed by ":" and a process suffix. A
// plain prefix test would wrongly accept com.example.gamex, and a search of the whole line would
// accept a name in another column.
TEST(PsListing, OnlyTheLastFieldCounts) {
    const std::string package = "com.example.game";
    struct Case {
        const char* line;
        bool matches;
    } cases[] = {
        {"u0_a123  4321  567 1234 5678 0 0 S com.example.game", true},
        {"u0_a123  4322  567 1234 5678 0 0 S com.example.game:remote", true},
        {"u0_a123  4323  567 1234 5678 0 0 S com.example.gamex", false},
        {"u0_a123  4324  com.example.game 1234 5678 0 0 S other", false},
        {"u0_a123  4325  567 1234 5678 0 0 S com.example.game\t", true},
        {"com.example.game", true},
        {"", false},
        {"   ", false},
        {"x com.example.ga", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ps_line_is_package(c.line, package), c.matches) << c.line;

    // The "\r" before each line end must not stick to the last field, and the match is on the
    // third line, so the search has to go past the header.
    EXPECT_TRUE(
        ps_lists_package("USER PID PPID VSZ RSS WCHAN ADDR S NAME\r\nroot 1 0 0 0 0 0 S init\r\n"
                         "u0_a1 99 1 0 0 0 0 S com.example.game:remote\r\n",
                         package));
    EXPECT_FALSE(ps_lists_package("USER PID NAME\nroot 1 init\n", package));
}

TEST(CommandFailureText, JoinsArgumentsAndNamesAnEmptyStderr) {
    // An empty stderr is replaced by words, so the message never ends in a bare colon.
    EXPECT_EQ(command_failure_text({"shell", "dumpsys", "window"}, ""),
              "shell dumpsys window failed: no stderr");
    EXPECT_EQ(command_failure_text({"shell", "ps", "-A"}, "error: device offline"),
              "shell ps -A failed: error: device offline");
}

}  // namespace
}  // namespace corvane::adb
