/*
 * Runs the single input commands, from taps to long presses, against a scripted fake adb and
 * checks the JSON answer, the calls that reached adb and the input epoch. The table from
 * commands() drives the main test, each row as a dry run first and then for real; the other tests
 * take failures, deadlines and quoting. The commands share one process-wide coordinator, which
 * holds the epoch and the manual gesture, so its state has to be reset before each test.
 */
#include "adb/input_commands.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "adb/input_coordinator.hpp"
#include "adb/log_target.hpp"
#include "common/log_capture.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/recording_control_writer.hpp"

namespace corvane::adb {
namespace {

using common::LogLevel;
using json::Value;
using Argv = std::vector<std::string>;

// One row of the table: run calls the command with fixed numbers, and the other fields hold what
// must come of it.
struct Command {
    const char* name;
    std::function<Value(bool dry_run)> run;
    Argv input_args;  // after "-s ABC123 shell input"
    // The request repeated in the answer, the same for dry and real runs.
    Value keys;
    // Log text of the dry run, without its "[dry run] " prefix.
    const char* label;
};

// A long press is sent as a draganddrop that moves x by one: from 10 to 9, but from 0 to 1,
// because 0 - 1 would be negative. The answer repeats only the pressed point.
std::vector<Command> commands() {
    return {
        {"tap",
         [](bool dry) { return adb_tap("ABC123", 5, 7, dry); },
         {"tap", "5", "7"},
         {{"x", 5}, {"y", 7}},
         "Would tap (5, 7)"},
        {"swipe",
         [](bool dry) { return adb_swipe("ABC123", 1, 2, 3, 4, -5, dry); },
         {"swipe", "1", "2", "3", "4", "-5"},
         {{"x1", 1}, {"y1", 2}, {"x2", 3}, {"y2", 4}, {"duration_ms", -5}},
         "Would swipe (1,2) -> (3,4) -5ms"},
        {"keyevent",
         [](bool dry) { return adb_keyevent("ABC123", "KEYCODE_WAKEUP", dry); },
         {"keyevent", "KEYCODE_WAKEUP"},
         {{"keycode", "KEYCODE_WAKEUP"}},
         "Would send keyevent KEYCODE_WAKEUP"},
        {"touch down",
         [](bool dry) { return adb_touch_down("ABC123", 5, 7, dry); },
         {"touchscreen", "motionevent", "DOWN", "5", "7"},
         {{"x", 5}, {"y", 7}},
         "Would touch down (5,7)"},
        {"touch up",
         [](bool dry) { return adb_touch_up("ABC123", 5, 7, dry); },
         {"touchscreen", "motionevent", "UP", "5", "7"},
         {{"x", 5}, {"y", 7}},
         "Would touch up (5,7)"},
        {"long press at the left edge",
         [](bool dry) { return adb_long_press("ABC123", 0, 7, 500, dry); },
         {"draganddrop", "0", "7", "1", "7", "500"},
         {{"x", 0}, {"y", 7}, {"duration_ms", 500}},
         "Would long press (0,7) 500ms"},
        {"long press",
         [](bool dry) { return adb_long_press("ABC123", 10, 7, 500, dry); },
         {"draganddrop", "10", "7", "9", "7", "500"},
         {{"x", 10}, {"y", 7}, {"duration_ms", 500}},
         "Would long press (10,7) 500ms"},
    };
}

// Changes its own copy of the answer; a key present in both takes its value from keys.
Value with(Value answer, const Value& keys) {
    for (const auto& [key, value] : keys.items())
        answer[key] = value;
    return answer;
}

Argv full(const Argv& input_args) {
    Argv argv{"-s", "ABC123", "shell", "input"};
    argv.insert(argv.end(), input_args.begin(), input_args.end());
    return argv;
}

class InputCommandsTest : public ::testing::Test {
protected:
    void SetUp() override { testing::reset_input_coordinator(); }
};

TEST_F(InputCommandsTest, EachCommandSendsItsArgumentsOrOnlyLogsInADryRun) {
    for (const auto& command : commands()) {
        SCOPED_TRACE(command.name);
        // SetUp runs once per test, not per row. Without this reset the second row would start at
        // epoch 1 and fail the dry run's check for 0.
        testing::reset_input_coordinator();
        test::FakeAdbScenario scenario;
        scenario.add_rule(full(command.input_args));
        common::LogCapture capture;

        EXPECT_EQ(command.run(true), with({{"ok", true}, {"dry_run", true}}, command.keys));
        EXPECT_TRUE(capture.contains(LogLevel::info, log_target,
                                     std::string("[dry run] ") + command.label));
        EXPECT_TRUE(scenario.calls().empty());
        EXPECT_EQ(current_input_epoch(), 0u);

        // The dry run left the epoch at 0 and the journal empty, so one call and epoch 1 below
        // belong to this run alone.
        EXPECT_EQ(command.run(false), with({{"ok", true}, {"dry_run", false}}, command.keys));
        ASSERT_EQ(scenario.calls().size(), 1u);
        EXPECT_EQ(current_input_epoch(), 1u);
    }
}

TEST_F(InputCommandsTest, FailuresAndRefusalsKeepTheKeys) {
    test::FakeAdbScenario scenario;
    scenario.add_rule({"-s", "ABC123", "shell", "input", "**"},
                      {{"stderr", "error: closed\n"}, {"exit", 1}});
    // The dumped text has its keys in sorted order, so comparing it pins the whole answer,
    // including the request's x and y.
    EXPECT_EQ(adb_tap("ABC123", 5, 7, false).dump(),
              R"({"dry_run":false,"error":"Input failed: error: closed","ok":false,"x":5,"y":7})");
    // A tap that reached adb counts even though it failed.
    EXPECT_EQ(current_input_epoch(), 1u);

    test::RecordingControlWriter writer;
    // Starts a held touch on the same coordinator the commands use, so the next tap is refused
    // before it reaches adb.
    ASSERT_TRUE(send_manual_control(writer, "down", true).has_value());
    EXPECT_EQ(
        adb_tap("ABC123", 5, 7, false).dump(),
        R"({"dry_run":false,"error":"Input failed: Manual screen gesture is active","ok":false,"x":5,"y":7})");
    // A held touch does not stop a dry run.
    EXPECT_EQ(adb_tap("ABC123", 5, 7, true)["ok"], true);
    clear_manual_gesture();
    EXPECT_EQ(current_input_epoch(), 3u);  // the touch-down and the clearing, not the refused tap
    EXPECT_EQ(scenario.calls().size(), 1u);
}

// A gesture's deadline grows by its duration; a tap keeps the plain 5 s.
TEST_F(InputCommandsTest, OnlyGesturesGetTheirDurationOnTopOfTheDeadline) {
    test::FakeAdbScenario scenario;
    // The 5.4 s delay lies between the two deadlines: 5 + 3 = 8 s for the press and 5 s for the
    // tap. The same rule therefore lets one succeed and the other time out.
    scenario.add_rule({"-s", "ABC123", "shell", "input", "**"}, {{"delay_ms", 5400}});
    // 3 s of press leaves the fake adb 2.6 s to start, also under the sanitizers.
    EXPECT_EQ(adb_long_press("ABC123", 10, 7, 3000, false)["ok"], true);
    EXPECT_EQ(adb_tap("ABC123", 5, 7, false)["error"],
              "Input failed: Command timed out after 5.0s");
}

TEST_F(InputCommandsTest, KeyCodesReachTheDeviceShellQuoted) {
    test::FakeAdbScenario scenario;
    scenario.add_rule({"-s", "ABC123", "shell", "input", "keyevent", "*"});
    for (const char* code : {"KEYCODE_WAKEUP", "HOME", "3", "3; reboot", ""}) {
        const auto answer = adb_keyevent("ABC123", code, false);
        EXPECT_EQ(answer["keycode"], code);
        EXPECT_EQ(answer["ok"], true);
    }
    std::vector<std::string> sent;
    for (const auto& call : scenario.calls())
        sent.push_back(call.argv.back());
    // Plain words go out unchanged. "3; reboot" is wrapped in single quotes, so the device's shell
    // reads one argument and not a second command; the answer checked above keeps the unquoted
    // code.
    EXPECT_EQ(sent, (std::vector<std::string>{"KEYCODE_WAKEUP", "HOME", "3", "'3; reboot'", "''"}));

    common::LogCapture capture;
    adb_keyevent("ABC123", "3; reboot", true);
    EXPECT_TRUE(
        capture.contains(LogLevel::info, log_target, "[dry run] Would send keyevent 3; reboot"));
}

}  // namespace
}  // namespace corvane::adb
