/*
 * Runs the input commands against a scripted adb and checks three things together: the JSON reply,
 * the adb calls in the journal, and the input epoch or log where they matter. A test sets the
 * configuration, adds rules for the adb calls it expects, then sends a command through the
 * fixture. The replies fall into three groups: success, a reply with ok false when the input could
 * not be carried out, and a rejection when the arguments do not decode. The epoch and the held
 * touch are reached through free functions in adb rather than through the fixture, so tests read
 * or clear them explicitly.
 */
#include "commands/input_commands.hpp"

#include <gtest/gtest.h>

#include "adb/input_coordinator.hpp"
#include "commands/device_fixture.hpp"
#include "support/recording_control_writer.hpp"

namespace corvane::commands {
namespace {

using common::LogLevel;
using json::Value;
using testing::DeviceFixture;

class InputCommandsTest : public ::testing::Test {
protected:
    // The serial set here is the one the rules match after "-s"; a test that changes adb_device no
    // longer meets those rules.
    void SetUp() override { world.set("adb_device", "ABC123"); }

    // Every "shell input" call for the device succeeds unless a rule before it answers.
    void accept_inputs() { world.adb.add_rule({"-s", "ABC123", "shell", "input", "**"}); }

    DeviceFixture world;
};

TEST_F(InputCommandsTest, ADryRunOnlyLogsAndContactsNothing) {
    world.set("dry_run", true);
    EXPECT_EQ(world.reply("input_tap", {{"x", 100}, {"y", 200}}),
              R"({"dry_run":true,"ok":true,"x":100,"y":200})");
    EXPECT_EQ(world.log.count(LogLevel::info, "app_lib::adb", "[dry run] Would tap (100, 200)"),
              1u);
    // Together with the count above, this shows that the dry-run message is the sole line from
    // that source.
    EXPECT_EQ(world.log.lines_of("app_lib::adb").size(), 1u);

    // Also with no device configured: nothing is listed or asked.
    world.set("adb_device", nullptr);
    EXPECT_EQ(world.reply("input_tap", {{"x", 100}, {"y", 200}}),
              R"({"dry_run":true,"ok":true,"x":100,"y":200})");
    EXPECT_TRUE(world.journal().empty());
    // A dry run must leave the epoch alone, because no input reached a device.
    EXPECT_EQ(adb::current_input_epoch(), 0u);
}

TEST_F(InputCommandsTest, ARealTapIsSentOnceAndMovesTheEpoch) {
    // The input tool's complaint on stdout does not matter: only the exit status does.
    world.adb.add_rule({"-s", "ABC123", "shell", "input", "tap", "100", "200"},
                       {{"stdout", "Error: unknown\n"}});
    // Only the boolean true turns dry run on. The text "true", the number 1 and null all lead to a
    // real tap, and the reply then reports dry_run as false rather than echoing the setting.
    for (const Value& dry_run : {Value(false), Value("true"), Value(1), Value(nullptr)}) {
        SCOPED_TRACE(dry_run.dump());
        world.set("dry_run", dry_run);
        // Read afresh in each round, since the previous tap has already moved it; the check is on
        // the step of one, not on an absolute value.
        const auto epoch = adb::current_input_epoch();
        EXPECT_EQ(world.reply("input_tap", {{"x", 100}, {"y", 200}}),
                  R"({"dry_run":false,"ok":true,"x":100,"y":200})");
        EXPECT_EQ(adb::current_input_epoch(), epoch + 1);
    }
    // Four settings give four identical calls, so a tap sent twice or dropped in a round would
    // show here.
    EXPECT_EQ(world.journal(), std::vector<std::string>(4, "-s ABC123 shell input tap 100 200"));
}

TEST_F(InputCommandsTest, EachCommandSendsItsWordsAndRepliesWithTheValuesUsed) {
    accept_inputs();
    // An absent or null durationMs takes the default, 250 for a swipe and 700 for a long press,
    // while 0 and -5 are passed on as given. A long press is sent as a drag to a neighbouring x:
    // 500 goes to 499 and 1 to 0, but 0 goes to 1 and -2147483648 to -2147483647, so the end point
    // neither turns negative from 0 nor overflows at the lowest value. The keycode is expected in
    // single quotes, which keeps "3; reboot" one word and leaves an empty keycode visible as ''.
    const struct {
        const char* command;
        Value args;
        const char* sent;  // after "-s ABC123 shell input "
        const char* reply;
    } cases[] = {
        {"input_swipe",
         {{"x1", 1}, {"y1", 2}, {"x2", 3}, {"y2", 4}},
         "swipe 1 2 3 4 250",
         R"({"dry_run":false,"duration_ms":250,"ok":true,"x1":1,"x2":3,"y1":2,"y2":4})"},
        {"input_swipe",
         {{"x1", 1}, {"y1", 2}, {"x2", 3}, {"y2", 4}, {"durationMs", nullptr}},
         "swipe 1 2 3 4 250",
         R"({"dry_run":false,"duration_ms":250,"ok":true,"x1":1,"x2":3,"y1":2,"y2":4})"},
        {"input_swipe",
         {{"x1", 1}, {"y1", 2}, {"x2", 3}, {"y2", 4}, {"durationMs", 0}},
         "swipe 1 2 3 4 0",
         R"({"dry_run":false,"duration_ms":0,"ok":true,"x1":1,"x2":3,"y1":2,"y2":4})"},
        {"input_swipe",
         {{"x1", -1}, {"y1", 2}, {"x2", 3}, {"y2", 4}, {"durationMs", -5}},
         "swipe -1 2 3 4 -5",
         R"({"dry_run":false,"duration_ms":-5,"ok":true,"x1":-1,"x2":3,"y1":2,"y2":4})"},
        {"input_long_press",
         {{"x", 0}, {"y", 7}},
         "draganddrop 0 7 1 7 700",
         R"({"dry_run":false,"duration_ms":700,"ok":true,"x":0,"y":7})"},
        {"input_long_press",
         {{"x", 1}, {"y", 7}},
         "draganddrop 1 7 0 7 700",
         R"({"dry_run":false,"duration_ms":700,"ok":true,"x":1,"y":7})"},
        {"input_long_press",
         {{"x", 500}, {"y", 7}, {"durationMs", nullptr}},
         "draganddrop 500 7 499 7 700",
         R"({"dry_run":false,"duration_ms":700,"ok":true,"x":500,"y":7})"},
        {"input_long_press",
         {{"x", -2147483648}, {"y", 7}, {"durationMs", 30}},
         "draganddrop -2147483648 7 -2147483647 7 30",
         R"({"dry_run":false,"duration_ms":30,"ok":true,"x":-2147483648,"y":7})"},
        {"input_key",
         {{"keycode", "3; reboot"}},
         "keyevent '3; reboot'",
         R"({"dry_run":false,"keycode":"3; reboot","ok":true})"},
        {"input_key",
         {{"keycode", ""}},
         "keyevent ''",
         R"({"dry_run":false,"keycode":"","ok":true})"},
        {"input_down",
         {{"x", -5}, {"y", 7}},
         "touchscreen motionevent DOWN -5 7",
         R"({"dry_run":false,"ok":true,"x":-5,"y":7})"},
        {"input_up",
         {{"x", -5}, {"y", 7}},
         "touchscreen motionevent UP -5 7",
         R"({"dry_run":false,"ok":true,"x":-5,"y":7})"},
        {"input_tap",
         {{"x", 99999}, {"y", 2147483647}},
         "tap 99999 2147483647",
         R"({"dry_run":false,"ok":true,"x":99999,"y":2147483647})"},
    };
    // Filled in step with the commands, so the final comparison covers order and number of calls
    // as well as their words.
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        EXPECT_EQ(world.reply(c.command, c.args), c.reply);
        expected.push_back(std::string("-s ABC123 shell input ") + c.sent);
    }
    EXPECT_EQ(world.journal(), expected);
}

// A failed run still yields a normal reply carrying the coordinates, with ok false and the error
// text behind a fixed prefix. The newline at the end of stderr is dropped, and a run that fails
// silently leaves just the prefix with its trailing space.
TEST_F(InputCommandsTest, AFailedRunIsAReplyWithTheLinksText) {
    world.adb.add_rule({"-s", "ABC123", "shell", "input", "tap", "1", "2"},
                       {{"stderr", "error: closed\n"}, {"exit", 1}});
    world.adb.add_rule({"-s", "ABC123", "shell", "input", "tap", "3", "4"}, {{"exit", 1}});
    // Bytes that are not UTF-8 reach the reply as U+FFFD.
    world.adb.add_rule({"-s", "ABC123", "shell", "input", "tap", "7", "8"},
                       {{"stderr_hex", "657272ff0a"}, {"exit", 1}});
    // adb's notices of starting its server are not part of the failure.
    world.adb.add_rule({"-s", "ABC123", "shell", "input", "tap", "5", "6"},
                       {{"stderr",
                         "* daemon not running; starting now at tcp:5037\n"
                         "* daemon started successfully\nerror: device offline\n"},
                        {"exit", 1}});
    EXPECT_EQ(world.reply("input_tap", {{"x", 1}, {"y", 2}}),
              R"({"dry_run":false,"error":"Input failed: error: closed","ok":false,"x":1,"y":2})");
    EXPECT_EQ(world.reply("input_tap", {{"x", 3}, {"y", 4}}),
              R"({"dry_run":false,"error":"Input failed: ","ok":false,"x":3,"y":4})");
    EXPECT_EQ(
        world.reply("input_tap", {{"x", 5}, {"y", 6}}),
        R"({"dry_run":false,"error":"Input failed: error: device offline","ok":false,"x":5,"y":6})");
    // An ordinary literal instead of a raw one, because the replacement character is written with
    // \x escapes, which a raw string would not interpret.
    EXPECT_EQ(world.reply("input_tap", {{"x", 7}, {"y", 8}}),
              "{\"dry_run\":false,\"error\":\"Input failed: err\xEF\xBF\xBD\",\"ok\":false,"
              "\"x\":7,\"y\":8}");
    // A serial the link refuses never reaches adb.
    world.set("adb_device", "-x");
    const auto refused = world.call("input_key", {{"keycode", "3"}});
    // Must stop the test on failure, because the next lines dereference the result.
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)["ok"], false);
    // Just the prefix is compared, so the wording of the refusal can change without breaking this
    // test.
    EXPECT_TRUE((*refused)["error"].get<std::string>().starts_with("Input failed: ")) << *refused;
    // The four calls are the four taps above; the refused key press adds none.
    EXPECT_EQ(world.journal().size(), 4u);
}

// The accepting rule is in place on purpose: the tap would succeed if it were sent, so the error
// can only come from the held touch.
TEST_F(InputCommandsTest, AHeldTouchRefusesRealInputButNotADryRun) {
    accept_inputs();
    test::RecordingControlWriter writer;
    ASSERT_TRUE(adb::send_manual_control(writer, "down", true).has_value());
    // Taken after the touch goes down, so whatever that step does to the epoch stays out of the
    // comparison below.
    const auto epoch = adb::current_input_epoch();
    EXPECT_EQ(
        world.reply("input_tap", {{"x", 1}, {"y", 2}}),
        R"({"dry_run":false,"error":"Input failed: Manual screen gesture is active","ok":false,"x":1,"y":2})");
    world.set("dry_run", true);
    EXPECT_EQ(world.reply("input_tap", {{"x", 1}, {"y", 2}}),
              R"({"dry_run":true,"ok":true,"x":1,"y":2})");
    EXPECT_EQ(adb::current_input_epoch(), epoch);
    // The held touch is not part of the fixture, so leaving it set could make real inputs in later
    // tests of the same process fail.
    adb::clear_manual_gesture();
    EXPECT_TRUE(world.journal().empty());
}

// With dry run on, a command that got past its arguments would log a line, so the empty log at the
// end shows that decoding comes before the dry-run branch. The journal alone could not show this,
// as a dry run never calls adb.
TEST_F(InputCommandsTest, BadArgumentsAreRejectedBeforeAnythingRuns) {
    world.set("dry_run", true);
    // The integers 2147483648 and -2147483649 lie one step outside the signed 32-bit range; the
    // table of accepted commands holds the limits themselves. Nothing is converted: "1" is not
    // taken as 1, nor 100.5 rounded. Null is refused for a coordinate, though it selects the
    // default for durationMs.
    const struct {
        const char* command;
        Value args;
        const char* rejection;
    } cases[] = {
        {"input_tap",
         {{"x", 100}},
         "invalid args `y` for command `input_tap`: command input_tap missing required key y"},
        {"input_tap",
         {{"x", 2147483648}, {"y", 1}},
         "invalid args `x` for command `input_tap`: invalid value: integer `2147483648`, "
         "expected i32"},
        {"input_tap",
         {{"x", 100.5}, {"y", 1}},
         "invalid args `x` for command `input_tap`: invalid type: floating point `100.5`, "
         "expected i32"},
        {"input_tap",
         {{"x", "1"}, {"y", 1}},
         "invalid args `x` for command `input_tap`: invalid type: string \"1\", expected i32"},
        {"input_tap",
         {{"x", nullptr}, {"y", 1}},
         "invalid args `x` for command `input_tap`: invalid type: null, expected i32"},
        {"input_key",
         {{"keycode", 5}},
         "invalid args `keycode` for command `input_key`: invalid type: integer `5`, expected a "
         "string"},
        {"input_swipe",
         {{"x1", 1}, {"y1", 2}, {"x2", 3}, {"y2", 4}, {"durationMs", "250"}},
         "invalid args `durationMs` for command `input_swipe`: invalid type: string \"250\", "
         "expected i32"},
        {"input_long_press",
         {{"x", 1}, {"y", -2147483649}},
         "invalid args `y` for command `input_long_press`: invalid value: integer "
         "`-2147483649`, expected i32"},
    };
    // The "rejected: " prefix tells a refused command apart from a reply whose ok is false.
    for (const auto& c : cases)
        EXPECT_EQ(world.reply(c.command, c.args), std::string("rejected: ") + c.rejection);
    EXPECT_TRUE(world.journal().empty());
    EXPECT_TRUE(world.log.lines_of("app_lib::adb").empty());
}

// A gesture longer than the plain input deadline holds the coordinator to its end and succeeds.
TEST_F(InputCommandsTest, ALongSwipeIsGivenItsOwnDurationBeyondTheInputDeadline) {
    // The scripted run lasts 5500 ms for a 2000 ms gesture, so a limit equal to the gesture's own
    // duration would cut it off; success requires an allowance above 5500 ms.
    world.adb.add_rule({"-s", "ABC123", "shell", "input", "swipe", "1", "2", "3", "4", "2000"},
                       {{"delay_ms", 5500}});
    EXPECT_EQ(world.reply("input_swipe",
                          {{"x1", 1}, {"y1", 2}, {"x2", 3}, {"y2", 4}, {"durationMs", 2000}}),
              R"({"dry_run":false,"duration_ms":2000,"ok":true,"x1":1,"x2":3,"y1":2,"y2":4})");
}

}  // namespace
}  // namespace corvane::commands
