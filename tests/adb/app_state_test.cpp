/*
 * Checks the device queries for the foreground app, a package's run state, the keyguard and the
 * package list against a scripted adb. A test adds a rule for the command lines it expects, calls
 * the query, then compares the reply and usually the recorded calls. The first three queries fall
 * back from one command to the next, so the order and number of calls matter as much as the
 * answer. The last test runs the four queries together and checks that the input epoch stays put.
 */
#include "adb/app_state.hpp"

#include <gtest/gtest.h>

#include "adb/input_coordinator.hpp"
#include "fake_adb_answers.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"

namespace corvane::adb {
namespace {

using nlohmann::json;
using Argv = std::vector<std::string>;
using testing::call_argvs;
using testing::failed_answer;
using testing::fixture_answer;
using testing::stdout_answer;

const Argv window_dump = {"-s", "ABC123", "shell", "dumpsys", "window"};
const Argv activity_dump = {"-s", "ABC123", "shell", "dumpsys", "activity", "activities"};
const Argv policy_dump = {"-s", "ABC123", "shell", "dumpsys", "window", "policy"};

// A dump is judged by its text and not by its exit code: a failed one with a usable focus line
// still decides. A failure is dropped once the other dump names the app.
TEST(ForegroundApp, WindowDumpThenActivityDump) {
    struct Case {
        const char* name;
        json window;
        json activity;  // null: not expected to run
        // Package, then error. When both dumps fail, the error joins one part per command with a
        // semicolon and writes an empty stderr as "no stderr".
        ForegroundApp result;
    } cases[] = {
        {"focus in the window dump; the activity dump is not run",
         fixture_answer("dumpsys_window_game_focus.txt"),
         nullptr,
         {"com.example.game", std::nullopt}},
        {"no focus in the window dump",
         fixture_answer("dumpsys_window_no_focus.txt"),
         fixture_answer("dumpsys_activity_resumed.txt"),
         {"org.sample.browser", std::nullopt}},
        {"notification shade",
         stdout_answer("  mCurrentFocus=Window{2a9b u0 NotificationShade}"),
         nullptr,
         {"com.android.systemui", std::nullopt}},
        {"both fail without stderr",
         failed_answer(""),
         failed_answer(""),
         {std::nullopt,
          "shell dumpsys window failed: no stderr; shell dumpsys activity activities failed: no "
          "stderr"}},
        {"both run without a usable line",
         stdout_answer("nothing\n"),
         stdout_answer("mResumedActivity=null"),
         {std::nullopt, "foreground package not found"}},
        {"a failed first dump is dropped when the second tells",
         failed_answer("error: closed"),
         fixture_answer("dumpsys_activity_resumed.txt"),
         {"org.sample.browser", std::nullopt}},
        {"a failed dump's output is still read",
         failed_answer("dumpsys: partial", "mCurrentFocus=Window{1 u0 com.example.game/.Main}"),
         nullptr,
         {"com.example.game", std::nullopt}},
    };
    for (const auto& c : cases) {
        test::FakeAdbScenario adb;
        adb.add_rule(window_dump, c.window);
        // Without a rule here, the dump must also be absent from the call list compared below.
        if (!c.activity.is_null())
            adb.add_rule(activity_dump, c.activity);
        // The rules hold plain ABC123, so a row passes only if the blanks around the serial are
        // trimmed.
        EXPECT_EQ(foreground_app(" ABC123 "), c.result) << c.name;
        std::vector<Argv> expected = {window_dump};
        if (!c.activity.is_null())
            expected.push_back(activity_dump);
        EXPECT_EQ(call_argvs(adb), expected) << c.name;
    }
}

// The chain is pidof, ps -A, ps. A pid settles it; empty output or a failure leads to ps -A, and
// plain ps follows when ps -A fails. A listing without the package means not running and no error,
// even after a failed pidof.
TEST(AppRunState, PidofThenPs) {
    const std::string package = "com.example.game";
    const Argv pidof = {"-s", "ABC123", "shell", "pidof", package};
    const Argv ps_all = {"-s", "ABC123", "shell", "ps", "-A"};
    const Argv ps_plain = {"-s", "ABC123", "shell", "ps"};
    struct Case {
        const char* name;
        json pidof, ps_all, ps_plain;  // null: not run
        bool running;
        // Set when the three process commands fail. The last row shows the difference between
        // them: pidof with an empty stderr is left out of the text, while ps -A is listed as "no
        // stderr".
        std::optional<std::string> process_error;
    } cases[] = {
        {"pidof prints a pid", stdout_answer("5131 5120"), nullptr, nullptr, true, std::nullopt},
        {"pidof prints nothing, ps -A lists a secondary process", stdout_answer(""),
         fixture_answer("ps_A.txt"), nullptr, true, std::nullopt},
        {"pidof fails, ps -A has no match", failed_answer("pidof: not found"),
         fixture_answer("ps_A_without_game.txt"), nullptr, false, std::nullopt},
        {"old device without ps -A", failed_answer(""), failed_answer("bad -A"),
         fixture_answer("ps_A.txt"), true, std::nullopt},
        {"everything fails, pidof with stderr", failed_answer("pidof: not found"),
         failed_answer("bad -A"), failed_answer("error: closed"), false,
         "pidof failed: pidof: not found; shell ps -A failed: bad -A; shell ps failed: error: "
         "closed"},
        {"everything fails, pidof without stderr", failed_answer(""), failed_answer(""),
         failed_answer("x"), false, "shell ps -A failed: no stderr; shell ps failed: x"},
    };
    for (const auto& c : cases) {
        test::FakeAdbScenario adb;
        adb.add_rule(window_dump, fixture_answer("dumpsys_window_game_focus.txt"));
        adb.add_rule(pidof, c.pidof);
        std::vector<Argv> expected = {window_dump, pidof};
        // The first element names std::pair so that the list's element type can be deduced; the
        // bare braces of the second then convert to it.
        for (const auto& [argv, answer] : {std::pair{ps_all, c.ps_all}, {ps_plain, c.ps_plain}}) {
            if (answer.is_null())
                continue;
            adb.add_rule(argv, answer);
            expected.push_back(argv);
        }
        const AppRunState state = app_run_state("ABC123", package);
        EXPECT_EQ(state.package, package) << c.name;
        EXPECT_EQ(state.foreground.package, package) << c.name;
        EXPECT_EQ(state.is_running, c.running) << c.name;
        EXPECT_EQ(state.process_error, c.process_error) << c.name;
        // The foreground comes first; ps is run only when pidof does not tell.
        EXPECT_EQ(call_argvs(adb), expected) << c.name;
    }
}

// Unquoted, the device's shell would end the command at the semicolon and run the rest as another
// one. The reply must still carry the raw name.
TEST(AppRunState, PackageIsQuotedForTheDeviceShellOnly) {
    const std::string package = "com.example.game; reboot";
    test::FakeAdbScenario adb;
    adb.add_rule({"shell", "dumpsys", "window"}, stdout_answer(""));
    adb.add_rule({"shell", "dumpsys", "activity", "activities"}, stdout_answer(""));
    adb.add_rule({"shell", "pidof", "'com.example.game; reboot'"}, stdout_answer(""));
    // The line ends in the raw name, yet its last blank-separated field is just "reboot".
    adb.add_rule({"shell", "ps", "-A"},
                 stdout_answer("u0_a1 9 1 0 0 0 0 S com.example.game; reboot"));
    const AppRunState state = app_run_state("", package);
    EXPECT_EQ(state.package, package);
    // The ps test compares the last field, which holds no blank: no match, and no error.
    EXPECT_FALSE(state.is_running);
    EXPECT_EQ(state.process_error, std::nullopt);
    // Call 0 is the window dump and call 1 the activity dump, both without a focus line, so pidof
    // is call 2.
    EXPECT_EQ(adb.calls()[2].argv, (Argv{"shell", "pidof", "'com.example.game; reboot'"}));
}

// True or false in the policy dump ends the search after one call. The window dump is read when
// the policy dump fails or has no usable key, and an absent result stays distinct from false.
TEST(KeyguardState, PolicyDumpThenWindowDump) {
    struct Case {
        const char* name;
        json policy;
        json window;  // null: not run
        std::optional<bool> showing;
    } cases[] = {
        {"true wins in the policy dump", fixture_answer("dumpsys_window_policy_locked.txt"),
         nullptr, true},
        {"false in the policy dump is final", fixture_answer("dumpsys_window_policy_unlocked.txt"),
         nullptr, false},
        {"no usable key in the policy dump", fixture_answer("dumpsys_window_policy_silent.txt"),
         stdout_answer("  mIsShowing=true mOccluded=false"), true},
        {"failed policy dump", failed_answer("error: closed"), stdout_answer("mIsShowing=true"),
         true},
        {"the window dump's false", failed_answer(""),
         fixture_answer("dumpsys_window_game_focus.txt"), false},
        {"neither tells", stdout_answer("nothing"), stdout_answer("KeyguardController: idle"),
         std::nullopt},
        {"neither runs", failed_answer(""), failed_answer(""), std::nullopt},
    };
    for (const auto& c : cases) {
        test::FakeAdbScenario adb;
        adb.add_rule(policy_dump, c.policy);
        std::vector<Argv> expected = {policy_dump};
        if (!c.window.is_null()) {
            adb.add_rule(window_dump, c.window);
            expected.push_back(window_dump);
        }
        EXPECT_EQ(keyguard_state("ABC123"), c.showing) << c.name;
        EXPECT_EQ(call_argvs(adb), expected) << c.name;
    }
}

// The search ignores case, so "Game" also finds com.example.game, but the reply repeats the text
// as given. The total counts the whole listing: 5 packages, 2 matches.
TEST(FindPackages, RepliesWithTheListingsMatches) {
    const Argv list = {"-s", "ABC123", "shell", "pm", "list", "packages"};
    test::FakeAdbScenario adb;
    adb.add_rule(list, fixture_answer("pm_list_packages.txt"));
    EXPECT_EQ(find_packages("ABC123", "Game"),
              (json{{"ok", true},
                    {"search", "Game"},
                    {"matches", {"com.example.game", "org.sample.GameHub"}},
                    {"total_packages", 5},
                    {"message", "Found 2 package(s) matching 'Game'"}}));
    const json all = find_packages("ABC123", "");
    EXPECT_EQ(all["matches"].size(), 5u);
    EXPECT_EQ(all["message"], "Found 5 package(s) matching ''");
    // Two searches give two listings, so the package list is read anew on each call.
    EXPECT_EQ(call_argvs(adb), (std::vector<Argv>{list, list}));

    test::FakeAdbScenario bare;
    // The "package:" prefix alone decides. The first line has nothing after it and still counts as
    // an empty name, the second line is skipped: three lines, two packages.
    bare.add_rule({"shell", "pm", "list", "packages"},
                  stdout_answer("package:\nnot a package line\npackage:com.a.b\n"));
    const json names = find_packages("", "");
    EXPECT_EQ(names["matches"], (json{"", "com.a.b"}));
    EXPECT_EQ(names["total_packages"], 2);

    test::FakeAdbScenario failing;
    failing.add_rule({"shell", "pm", "list", "packages"}, failed_answer("error: closed"));
    // On failure the matches stay present as an empty array, while the total and the message are
    // left out. The blanks in the search text are kept.
    EXPECT_EQ(find_packages("", " x "),
              (json{{"ok", false},
                    {"search", " x "},
                    {"matches", json::array()},
                    {"error", "Could not read installed packages: error: closed"}}));
}

TEST(AppStateQueries, NoneMovesTheInputEpoch) {
    testing::reset_input_coordinator();
    test::FakeAdbScenario adb;
    // This rule answers any command line with a success that tells nothing, which pushes the
    // queries on to their fallbacks.
    adb.add_rule({"**"}, stdout_answer(""));
    const auto before = current_input_epoch();
    (void)foreground_app("");
    (void)app_run_state("", "com.example.game");
    (void)keyguard_state("");
    (void)find_packages("", "");
    EXPECT_EQ(current_input_epoch(), before);
    // Foreground takes 2 calls, run state 4 (the same two, pidof, ps -A), keyguard 2 and the
    // package list 1, which makes 9. Plain ps is not run because ps -A succeeded.
    EXPECT_EQ(adb.calls().size(), 9u);
}

}  // namespace
}  // namespace corvane::adb
