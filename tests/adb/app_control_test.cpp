/*
 * Runs the launch, force-stop and keyguard operations against a scripted adb. A test pairs exact
 * argument lists with answers, calls an operation, then compares the whole JSON reply and the
 * recorded calls, so a wrong argument, an extra command or a stray reply member shows up. The
 * argument helpers serve twice, as rule keys and as expected calls, which keeps the two in step.
 * The operations share the process's input coordinator, which holds the manual gesture and the
 * input epoch; it is reset around each test, and the last two tests inspect it directly.
 */
#include "adb/app_control.hpp"

#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "adb/input_coordinator.hpp"
#include "common/log_capture.hpp"
#include "common/unicode.hpp"
#include "fake_adb_answers.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/recording_control_writer.hpp"

namespace corvane::adb {
namespace {

using nlohmann::json;
using Argv = std::vector<std::string>;
using testing::adb_fixture;
using testing::call_argvs;
using testing::failed_answer;
using testing::fixture_answer;
using testing::stdout_answer;

// Must stay above force_stop, which copies it during static initialisation; within one file that
// runs in order of definition.
const std::string package = "com.example.game";

// The package goes in exactly as given, so a test that expects shell quoting passes the text with
// its quotes already on.
Argv resolve_args(const std::string& pkg) {
    return {"-s",
            "ABC123",
            "shell",
            "cmd",
            "package",
            "resolve-activity",
            "--brief",
            "-a",
            "android.intent.action.MAIN",
            "-c",
            "android.intent.category.LAUNCHER",
            pkg};
}
// Like resolve_args, this adds no quotes: the component must be written as adb is to receive it.
Argv am_start(const std::string& component) {
    return {"-s", "ABC123", "shell", "am", "start", "-n", component};
}
// The closing "1" is the number of events the monkey injects; one launcher event is enough to open
// the app.
Argv monkey_args(const std::string& pkg) {
    return {"-s", "ABC123", "shell", "monkey", "-p", pkg, "-c", "android.intent.category.LAUNCHER",
            "1"};
}
// The plain start followed by a string extra: "-e" takes a key, here unity, and a value, here
// -force-gles30. Both must follow the component in this order for the rule to match.
Argv gles_start(const std::string& component) {
    return {"-s", "ABC123",  "shell", "am",    "start",
            "-n", component, "-e",    "unity", "-force-gles30"};
}
const Argv force_stop = {"-s", "ABC123", "shell", "am", "force-stop", package};

// What the runner makes of a fixture printed on stdout.
std::string trimmed_fixture(const char* name) {
    return std::string(common::trim_white_space(adb_fixture(name)));
}

// The operations use the process's input coordinator; each test starts with a fresh one so that
// a gesture or epoch left by another test cannot change its answers.
class FreshCoordinator : public ::testing::Test {
protected:
    void SetUp() override { testing::reset_input_coordinator(); }
    // Needed as well as the reset in SetUp: the held-gesture test ends with its touch still down,
    // and that must not reach a later test that does not use this fixture.
    void TearDown() override { testing::reset_input_coordinator(); }
};
using LaunchGame = FreshCoordinator;
using LaunchGameGles = FreshCoordinator;
using AppControl = FreshCoordinator;
using ForceStopGame = FreshCoordinator;
using RunDeviceControl = FreshCoordinator;
using DismissKeyguard = FreshCoordinator;

// The launch is a chain of fallbacks. It resolves the launcher component, tries am start when
// there is one, and turns to the monkey when there is none or when the start failed. A start
// counts as failed on a bad exit, but also on exit 0 with an error on stdout or stderr.
TEST_F(LaunchGame, ComponentThenMonkey) {
    const std::string component = "com.example.game/.MainActivity";
    const std::string launched = "Launched com.example.game";
    // For the monkey the output outweighs the exit code: "Events injected: 1" with exit 1 is still
    // a launch. When it does fail, its stdout is quoted if there is any, otherwise its stderr, so
    // "** No activities found..." hides "error: x".
    struct Case {
        const char* name;
        json resolve;
        json start;   // null: am start is not expected
        json monkey;  // null: the monkey is not expected
        json reply;
    } cases[] = {
        {"am start works",
         fixture_answer("resolve_activity.txt"),
         fixture_answer("am_start_ok.txt"),
         nullptr,
         {{"ok", true}, {"message", launched}, {"output", trimmed_fixture("am_start_ok.txt")}}},
        {"am start reports an error on stdout",
         fixture_answer("resolve_activity.txt"),
         fixture_answer("am_start_error.txt"),
         fixture_answer("monkey_ok.txt"),
         {{"ok", true}, {"message", launched}, {"output", trimmed_fixture("monkey_ok.txt")}}},
        {"am start exits 0 with the error on stderr",
         fixture_answer("resolve_activity.txt"),
         {{"stderr", "Error: Activity class {com.example.game/.MainActivity} does not exist."}},
         fixture_answer("monkey_ok.txt"),
         {{"ok", true}, {"message", launched}, {"output", trimmed_fixture("monkey_ok.txt")}}},
        {"am start fails",
         fixture_answer("resolve_activity.txt"),
         failed_answer("error: closed"),
         stdout_answer("Events injected: 1"),
         {{"ok", true}, {"message", launched}, {"output", "Events injected: 1"}}},
        {"no component: straight to the monkey",
         stdout_answer("No activity found"),
         nullptr,
         {{"stdout", "Events injected: 1"}, {"exit", 1}},
         {{"ok", true}, {"message", launched}, {"output", "Events injected: 1"}}},
        {"the monkey fails too",
         stdout_answer(""),
         nullptr,
         failed_answer("error: device offline"),
         {{"ok", false}, {"error", "Launch may have failed: error: device offline"}}},
        {"the monkey's stdout comes first",
         failed_answer("resolve failed"),
         nullptr,
         failed_answer("error: x", "** No activities found to run, monkey aborted."),
         {{"ok", false},
          {"error", "Launch may have failed: ** No activities found to run, monkey aborted."}}},
    };
    for (const auto& c : cases) {
        // A new scenario for each case keeps the rules and recorded calls of one case out of the
        // next.
        test::FakeAdbScenario adb;
        adb.add_rule(resolve_args(package), c.resolve);
        // Grows beside the rules, in the order the launch must send its commands, because the
        // comparison below is order-sensitive.
        std::vector<Argv> expected = {resolve_args(package)};
        // One null answer switches off both the rule and the expected call. In "am start works"
        // the monkey is null, so the list stays at resolve and start, and a needless fallback
        // would fail the comparison.
        if (!c.start.is_null()) {
            adb.add_rule(am_start(component), c.start);
            expected.push_back(am_start(component));
        }
        if (!c.monkey.is_null()) {
            adb.add_rule(monkey_args(package), c.monkey);
            expected.push_back(monkey_args(package));
        }
        // The launch has to run before the calls are read, since it is what fills them.
        EXPECT_EQ(launch_game("ABC123", package, false), c.reply) << c.name;
        EXPECT_EQ(call_argvs(adb), expected) << c.name;
    }
}

TEST_F(LaunchGame, PackageAndComponentAreQuotedForTheDeviceShell) {
    // The device shell parses the joined command line again, so without quotes the ";" would end
    // the command and reboot would run as one of its own.
    const std::string hostile = "com.example.game; reboot";
    test::FakeAdbScenario adb;
    // The component comes from the device's output, not from the caller, and must be quoted all
    // the same. This answer carries a ";" to show it.
    adb.add_rule(resolve_args("'com.example.game; reboot'"), stdout_answer("com.x/.A;reboot"));
    // The start is made to fail so that the monkey runs too, and one test covers the quoting in
    // all three commands.
    adb.add_rule(am_start("'com.x/.A;reboot'"), failed_answer("error"));
    adb.add_rule(monkey_args("'com.example.game; reboot'"), stdout_answer("Events injected: 1"));
    const json reply = launch_game("ABC123", hostile, false);
    // Quotes belong to the command line only; the reply shows the package as the caller gave it.
    EXPECT_EQ(reply["message"], "Launched com.example.game; reboot");
    // Three calls mean the whole chain ran. Had no component been read from the resolve answer,
    // there would be two.
    EXPECT_EQ(adb.calls().size(), 3u);
}

// The forced start differs from the plain launch in two ways: it falls back to a fixed activity
// when the resolve answer has no component for the package, and it has no monkey to follow a
// failure.
TEST_F(LaunchGameGles, ForcedOpenGlEsStart) {
    const std::string unity = "com.example.game/com.unity3d.player.UnityPlayerActivity";
    // In "the package's own line" the answer also lists other.app/.A, which must be passed over
    // for com.example.game/.Main. Failure texts join stdout and stderr with a blank: "Starting"
    // and "error: closed" give "Starting error: closed", while an empty stdout leaves two blanks
    // after the colon.
    struct Case {
        const char* name;
        json resolve;
        std::string component;
        json start;
        json reply;
    } cases[] = {
        {"default component",
         stdout_answer(""),
         unity,
         stdout_answer("Starting: Intent { cmp=x }"),
         {{"ok", true},
          {"message", "Launched game using OpenGL ES"},
          {"output", "Starting: Intent { cmp=x }"}}},
        {"the package's own line",
         stdout_answer("priority=0\nother.app/.A\ncom.example.game/.Main"),
         "com.example.game/.Main",
         stdout_answer("Starting"),
         {{"ok", true}, {"message", "Launched game using OpenGL ES"}, {"output", "Starting"}}},
        {"failure, no monkey",
         stdout_answer(""),
         unity,
         failed_answer("error: closed", "Starting"),
         {{"ok", false}, {"error", "OpenGL ES launch failed: Starting error: closed"}}},
        {"error on stderr with exit 0",
         stdout_answer(""),
         unity,
         {{"stderr", "Error: Activity class {x} does not exist."}},
         {{"ok", false},
          {"error", "OpenGL ES launch failed:  Error: Activity class {x} does not exist."}}},
    };
    for (const auto& c : cases) {
        test::FakeAdbScenario adb;
        adb.add_rule(resolve_args(package), c.resolve);
        adb.add_rule(gles_start(c.component), c.start);
        // The last argument asks for OpenGL ES. With false the function replies like launch_game,
        // as the dry-run test shows.
        EXPECT_EQ(launch_game_gles("ABC123", package, false, true), c.reply) << c.name;
        // The same two calls are expected in the failing cases, which is what proves that no
        // monkey was tried.
        EXPECT_EQ(call_argvs(adb),
                  (std::vector<Argv>{resolve_args(package), gles_start(c.component)}))
            << c.name;
    }
}

TEST_F(AppControl, DryRunsSendAndLogNothing) {
    // No rules are needed, because a dry run must not get as far as a command; the check on the
    // calls at the end would reveal one.
    test::FakeAdbScenario adb;
    // Has to exist before the first operation, or lines logged by the earlier ones would be
    // missed.
    common::LogCapture log;
    // Expected in three places: from launch_game, from launch_game_gles without the OpenGL ES
    // flag, and as the second step of a restart.
    const json would_launch = {
        {"ok", true}, {"message", "Would launch com.example.game"}, {"dry_run", true}};
    EXPECT_EQ(launch_game("ABC123", package, true), would_launch);
    EXPECT_EQ(launch_game_gles("ABC123", package, true, false), would_launch);
    EXPECT_EQ(
        launch_game_gles("ABC123", package, true, true),
        (json{{"ok", true}, {"message", "Would launch game using OpenGL ES"}, {"dry_run", true}}));
    EXPECT_EQ(
        force_stop_game("ABC123", package, true),
        (json{{"ok", true}, {"message", "Would force-stop com.example.game"}, {"dry_run", true}}));
    // The top level takes its message from the launch step. That step has neither output nor error
    // in a dry run, so both appear as null instead of being left out. The steps keep their order,
    // force-stop first.
    EXPECT_EQ(
        run_device_control("ABC123", package, true, true),
        (json{{"ok", true},
              {"action", "force_stop_launch"},
              {"dry_run", true},
              {"message", "Would launch com.example.game"},
              {"output", nullptr},
              {"error", nullptr},
              {"steps",
               {{{"ok", true}, {"message", "Would force-stop com.example.game"}, {"dry_run", true}},
                would_launch}}}));
    EXPECT_TRUE(adb.calls().empty());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(ForceStopGame, RepliesWithTheOutcome) {
    test::FakeAdbScenario adb;
    // A sequence hands out its answers one call at a time, so the same command succeeds first and
    // fails second. The two calls below depend on that order.
    adb.add_rule(force_stop, {{"sequence", {stdout_answer(""), failed_answer("error: closed")}}});
    // The reply has no output member even on success; an added one would break this comparison of
    // whole objects.
    EXPECT_EQ(force_stop_game("ABC123", package, false),
              (json{{"ok", true}, {"message", "Force-stopped com.example.game"}}));
    EXPECT_EQ(force_stop_game("ABC123", package, false),
              (json{{"ok", false}, {"error", "Force-stop failed: error: closed"}}));
}

TEST_F(RunDeviceControl, RestartAndLaunch) {
    {
        test::FakeAdbScenario adb;
        // The only rule, since a failed force-stop must end the restart before anything is
        // resolved or launched. The reply then has one step and lifts its error to the top level,
        // with no message or output.
        adb.add_rule(force_stop, failed_answer("error: closed"));
        EXPECT_EQ(
            run_device_control("ABC123", package, false, true),
            (json{{"ok", false},
                  {"action", "force_stop_launch"},
                  {"dry_run", false},
                  {"error", "Force-stop failed: error: closed"},
                  {"steps", {{{"ok", false}, {"error", "Force-stop failed: error: closed"}}}}}));
        EXPECT_EQ(call_argvs(adb), (std::vector<Argv>{force_stop}));
    }
    {
        test::FakeAdbScenario adb;
        adb.add_rule(force_stop, stdout_answer(""));
        // An empty resolve answer sends the launch straight to the monkey, which keeps this case
        // to three commands.
        adb.add_rule(resolve_args(package), stdout_answer(""));
        adb.add_rule(monkey_args(package), stdout_answer("Events injected: 1"));
        const json reply = run_device_control("ABC123", package, false, true);
        // Message and output are copied up from the launch step, and error is null because that
        // step has none. The force-stop's own message is found only under steps.
        EXPECT_EQ(reply, (json{{"ok", true},
                               {"action", "force_stop_launch"},
                               {"dry_run", false},
                               {"message", "Launched com.example.game"},
                               {"output", "Events injected: 1"},
                               {"error", nullptr},
                               {"steps",
                                {{{"ok", true}, {"message", "Force-stopped com.example.game"}},
                                 {{"ok", true},
                                  {"message", "Launched com.example.game"},
                                  {"output", "Events injected: 1"}}}}}));
    }
    {
        // Without the hard restart the launch reply gains the action and the dry-run flag.
        test::FakeAdbScenario adb;
        adb.add_rule(resolve_args(package), stdout_answer(""));
        adb.add_rule(monkey_args(package), failed_answer("error: device offline"));
        // With the last argument false there is no force-stop, no steps array, and the action
        // reads launch_app instead of force_stop_launch.
        EXPECT_EQ(run_device_control("ABC123", package, false, false),
                  (json{{"ok", false},
                        {"error", "Launch may have failed: error: device offline"},
                        {"action", "launch_app"},
                        {"dry_run", false}}));
    }
}

// The four lock-screen reads are answered in turn by the policy dump: "true" (showing), "false"
// (not showing) or "?" (the dumps do not tell, so the window dump is read as well).
json policy_answers(std::string_view states) {
    // Starts as an array so that an empty string would give an empty sequence and not null. "tf",
    // for example, becomes two answers: showing, then not showing.
    json sequence = json::array();
    for (const char state : states) {
        // Characters other than 't' and 'f' fall through to the last branch, whose text has no
        // key=value pair and so settles nothing.
        if (state == 't')
            sequence.push_back(stdout_answer("isKeyguardShowing=true"));
        else if (state == 'f')
            sequence.push_back(stdout_answer("isKeyguardShowing=false"));
        else
            sequence.push_back(stdout_answer("mKeyguardDelegate"));
    }
    return {{"sequence", sequence}};
}

// The full path is read, wake key, dismiss request, read, display size, read, swipe, read. "tttf"
// walks all of it: showing at the first three reads, gone at the fourth. A shorter string stops
// earlier, as "tf" does when the dismiss request was enough and no swipe is needed.
TEST_F(DismissKeyguard, StepByStep) {
    const Argv policy = {"-s", "ABC123", "shell", "dumpsys", "window", "policy"};
    // The wider dump, asked for when the policy dump leaves the state open. Its arguments are the
    // policy list without the last word, so the two must be matched as whole lists.
    const Argv window = {"-s", "ABC123", "shell", "dumpsys", "window"};
    const Argv wake = {"-s", "ABC123", "shell", "input", "keyevent", "KEYCODE_WAKEUP"};
    const Argv dismiss = {"-s", "ABC123", "shell", "wm", "dismiss-keyguard"};
    const Argv size = {"-s", "ABC123", "shell", "wm", "size"};
    // The finger moves straight up: x is the same at both ends, and 300 is the duration in
    // milliseconds. The cases put x at half the width and y from 80% to 20% of the height, rounded
    // down: 1081x2401 gives 540, 1920 and 480. An override size of 720x1600 replaces the physical
    // one and gives 360, 1280 and 320.
    const auto swipe = [](const char* x, const char* y1, const char* y2) {
        return Argv{"-s", "ABC123", "shell", "input", "swipe", x, y1, x, y2, "300"};
    };
    // Used where the dismiss request alone was enough. Success after a swipe also carries a null
    // error, so those cases spell out their reply.
    const json unlocked = {{"ok", true}, {"action", "dismiss_keyguard"}};
    // After the swipe an unknown state is reported just like a visible one. After the dismiss
    // request alone, unknown has its own text, "Could not verify keyguard dismissal".
    const json still_visible = {{"ok", false},
                                {"action", "dismiss_keyguard"},
                                {"error", "Keyguard is still visible; unlock the device manually"}};
    struct Case {
        const char* name;
        bool dry_run;
        std::string states;  // the answers of the lock-screen reads in turn
        // Answers to the four commands. An empty {} is a null value and means that the command is
        // not expected, so it gets no rule.
        json wake, dismiss, size, swipe_answer;
        Argv swipe;
        json reply;
        // Failed commands count too: "wake key fails" has 1, "dismiss request fails" has 2.
        std::size_t calls;  // commands other than the reads
    } cases[] = {
        {"not showing",
         false,
         "f",
         {},
         {},
         {},
         {},
         {},
         {{"ok", false}, {"error", "Keyguard is not confirmed visible; no unlock action sent"}},
         0},
        {"not showing, dry run",
         true,
         "f",
         {},
         {},
         {},
         {},
         {},
         {{"ok", false}, {"error", "Keyguard is not confirmed visible; no unlock action sent"}},
         0},
        {"unknown",
         false,
         "?",
         {},
         {},
         {},
         {},
         {},
         {{"ok", false}, {"error", "Keyguard is not confirmed visible; no unlock action sent"}},
         0},
        {"dry run",
         true,
         "t",
         {},
         {},
         {},
         {},
         {},
         {{"ok", true}, {"dry_run", true}, {"action", "dismiss_keyguard"}},
         0},
        {"gone after the dismiss request",
         false,
         "tf",
         stdout_answer(""),
         stdout_answer(""),
         {},
         {},
         {},
         unlocked,
         2},
        {"unknown after the dismiss request",
         false,
         "t?",
         stdout_answer(""),
         stdout_answer(""),
         {},
         {},
         {},
         {{"ok", false}, {"error", "Could not verify keyguard dismissal"}},
         2},
        {"wake key fails",
         false,
         "t",
         failed_answer("error: closed", "out"),
         {},
         {},
         {},
         {},
         {{"ok", false}, {"error", "Keyguard dismissal failed: out error: closed"}},
         1},
        {"dismiss request fails",
         false,
         "t",
         stdout_answer(""),
         failed_answer("no such command"),
         {},
         {},
         {},
         {{"ok", false}, {"error", "Keyguard dismissal failed:  no such command"}},
         2},
        {"swipe on 1080 x 2400",
         false,
         "tttf",
         stdout_answer(""),
         stdout_answer(""),
         stdout_answer("Physical size: 1080x2400"),
         stdout_answer(""),
         swipe("540", "1920", "480"),
         {{"ok", true}, {"action", "dismiss_keyguard"}, {"error", nullptr}},
         4},
        {"swipe on 1081 x 2401",
         false,
         "tttf",
         stdout_answer(""),
         stdout_answer(""),
         stdout_answer("Physical size: 1081x2401"),
         stdout_answer(""),
         swipe("540", "1920", "480"),
         {{"ok", true}, {"action", "dismiss_keyguard"}, {"error", nullptr}},
         4},
        {"the override size counts",
         false,
         "tttf",
         stdout_answer(""),
         stdout_answer(""),
         stdout_answer("Physical size: 1080x2400\nOverride size: 720x1600"),
         stdout_answer(""),
         swipe("360", "1280", "320"),
         {{"ok", true}, {"action", "dismiss_keyguard"}, {"error", nullptr}},
         4},
        {"still showing after the swipe", false, "tttt", stdout_answer(""), stdout_answer(""),
         stdout_answer("Physical size: 1080x2400"), stdout_answer(""), swipe("540", "1920", "480"),
         still_visible, 4},
        {"unknown after the swipe", false, "ttt?", stdout_answer(""), stdout_answer(""),
         stdout_answer("Physical size: 1080x2400"), stdout_answer(""), swipe("540", "1920", "480"),
         still_visible, 4},
        {"unreadable size",
         false,
         "tt",
         stdout_answer(""),
         stdout_answer(""),
         stdout_answer("Physical size: unknown"),
         {},
         {},
         {{"ok", false}, {"error", "Could not determine display size for keyguard gesture"}},
         3},
        {"size command fails",
         false,
         "tt",
         stdout_answer(""),
         stdout_answer(""),
         failed_answer("error: closed"),
         {},
         {},
         {{"ok", false}, {"error", "Could not determine display size for keyguard gesture"}},
         3},
        {"changed before the gesture",
         false,
         "ttf",
         stdout_answer(""),
         stdout_answer(""),
         stdout_answer("Physical size: 1080x2400"),
         {},
         {},
         {{"ok", false}, {"error", "Keyguard changed before gesture; retry the state check"}},
         3},
        {"swipe fails",
         false,
         "ttt",
         stdout_answer(""),
         stdout_answer(""),
         stdout_answer("Physical size: 1080x2400"),
         failed_answer("error: closed", "ignored"),
         swipe("540", "1920", "480"),
         {{"ok", false}, {"error", "Keyguard gesture failed: error: closed"}},
         4},
    };
    for (const auto& c : cases) {
        test::FakeAdbScenario adb;
        adb.add_rule(policy, policy_answers(c.states));
        // Holds no keyguard key, so a "?" stays unknown after the second dump as well.
        adb.add_rule(window, stdout_answer("no keyguard keys here"));
        if (!c.wake.is_null())
            adb.add_rule(wake, c.wake);
        if (!c.dismiss.is_null())
            adb.add_rule(dismiss, c.dismiss);
        if (!c.size.is_null())
            adb.add_rule(size, c.size);
        if (!c.swipe_answer.is_null())
            adb.add_rule(c.swipe, c.swipe_answer);
        // A dry run reads the lock screen too: with "f" it gives the same refusal as a real run,
        // and with "t" it stops before the wake key.
        EXPECT_EQ(dismiss_keyguard("ABC123", c.dry_run), c.reply) << c.name;

        // Every read is answered, and the commands run in their order.
        std::size_t reads = 0;
        std::vector<Argv> commands;
        for (const auto& call : adb.calls()) {
            // Only policy dumps are counted. The window dump that follows a "?" belongs to the
            // same read, so it is left out of both the count and the commands.
            if (call.argv == policy)
                ++reads;
            else if (call.argv != window)
                commands.push_back(call.argv);
        }
        // Equality works both ways: a skipped check leaves answers unused, and an extra one, such
        // as another look after a failed swipe, makes the count too high.
        EXPECT_EQ(reads, c.states.size()) << c.name;
        // The commands always come in this order, so the expected list is its first c.calls
        // entries: 3 means wake, dismiss and size. Cases without a swipe leave c.swipe empty,
        // which does no harm because their count ends before it. A count above 4 would run past
        // the end.
        const std::vector<Argv> order = {wake, dismiss, size, c.swipe};
        EXPECT_EQ(commands, std::vector<Argv>(order.begin(), order.begin() + c.calls)) << c.name;
    }
}

// The epoch as stored, also while a held gesture hides it.
std::uint64_t stored_epoch() {
    // The guard keeps the coordinator locked until the value has been copied out. If the lock
    // cannot be had the result is 0, so a caller comparing epochs should know that 0 may also mean
    // no reading.
    auto guard = input_coordinator().mutex().lock();
    return guard ? (*guard)->input_epoch : 0;
}

// Launch, force-stop and wake key must be refused while a finger is down, with the refusal
// reported in each operation's usual failure wording. Reads that send no input still go through.
TEST_F(AppControl, AHeldGestureRefusesTheGatedAndHeldCommands) {
    test::FakeAdbScenario adb;
    // A component is offered so that launch_game gets as far as am start; the refusal is then met
    // there and again at the monkey.
    adb.add_rule(resolve_args(package), fixture_answer("resolve_activity.txt"));
    adb.add_rule({"-s", "ABC123", "shell", "dumpsys", "window", "policy"},
                 stdout_answer("isKeyguardShowing=true"));
    test::RecordingControlWriter writer;
    // An assertion that ends the test, because without a held gesture nothing below would be
    // refused.
    ASSERT_TRUE(send_manual_control(writer, "touch down", true).has_value());
    // Taken after the touch down, so the later comparison covers the refused commands alone.
    const std::uint64_t held_at = stored_epoch();

    EXPECT_EQ(launch_game("ABC123", package, false),
              (json{{"ok", false},
                    {"error", "Launch may have failed: Manual screen gesture is active"}}));
    // The refusal stands where stderr would, after an empty stdout, hence two blanks here but one
    // in the launch and force-stop errors.
    EXPECT_EQ(launch_game_gles("ABC123", package, false, true),
              (json{{"ok", false},
                    {"error", "OpenGL ES launch failed:  Manual screen gesture is active"}}));
    EXPECT_EQ(
        force_stop_game("ABC123", package, false),
        (json{{"ok", false}, {"error", "Force-stop failed: Manual screen gesture is active"}}));
    // The refused wake key has empty stdout, hence the two blanks.
    EXPECT_EQ(dismiss_keyguard("ABC123", false),
              (json{{"ok", false},
                    {"error", "Keyguard dismissal failed:  Manual screen gesture is active"}}));

    // Only the free reads reached the device, and nothing refused moved the epoch.
    for (const auto& call : adb.calls())
        EXPECT_TRUE(call.argv == resolve_args(package) || call.argv[4] == "window") << call.argv[3];
    // Force-stop adds no read of its own, and the policy dump already answers the keyguard
    // question, so no window dump follows.
    EXPECT_EQ(adb.calls().size(), 3u);  // two resolve-activity runs and one lock-screen read
    EXPECT_EQ(stored_epoch(), held_at);
    // The writer still holds just the touch down: refusing a command must not release the gesture
    // or send anything else.
    EXPECT_EQ(writer.messages, (std::vector<std::string>{"touch down"}));
}

// The epoch counts input commands sent, not commands that worked. Launches, force-stop, wake key
// and swipe move it by one even when they fail; resolving, dumps, the dismiss request and the size
// query leave it alone.
TEST_F(AppControl, EachGatedOrHeldCommandSentMovesTheEpochOnce) {
    const Argv policy = {"-s", "ABC123", "shell", "dumpsys", "window", "policy"};
    const Argv window = {"-s", "ABC123", "shell", "dumpsys", "window"};
    const Argv wake = {"-s", "ABC123", "shell", "input", "keyevent", "KEYCODE_WAKEUP"};
    const Argv dismiss = {"-s", "ABC123", "shell", "wm", "dismiss-keyguard"};
    const Argv size = {"-s", "ABC123", "shell", "wm", "size"};
    // The gesture for the 1080x2400 size answered below; changing that size means changing these
    // coordinates.
    const Argv swipe = {"-s",  "ABC123", "shell", "input", "swipe",
                        "540", "1920",   "540",   "480",   "300"};
    const std::string component = "com.example.game/.MainActivity";
    const std::string unity = "com.example.game/com.unity3d.player.UnityPlayerActivity";
    struct Case {
        const char* name;
        std::vector<std::pair<Argv, json>> rules;
        std::function<json()> run;
        // Expected rise of the epoch, which is often less than the number of commands: the swipe
        // case runs four reads and four commands but moves it by 2, for the wake key and the
        // swipe.
        std::uint64_t steps;
    } cases[] = {
        {"am start works",
         {{resolve_args(package), fixture_answer("resolve_activity.txt")},
          {am_start(component), stdout_answer("ok")}},
         [] { return launch_game("ABC123", package, false); },
         1},
        {"am start fails, the monkey follows",
         {{resolve_args(package), fixture_answer("resolve_activity.txt")},
          {am_start(component), failed_answer("error: closed")},
          {monkey_args(package), failed_answer("error: device offline")}},
         [] { return launch_game("ABC123", package, false); },
         2},
        {"no component, the monkey alone",
         {{resolve_args(package), stdout_answer("")},
          {monkey_args(package), stdout_answer("Events injected: 1")}},
         [] { return launch_game("ABC123", package, false); },
         1},
        {"OpenGL ES start that fails",
         {{resolve_args(package), stdout_answer("")},
          {gles_start(unity), failed_answer("error: closed")}},
         [] { return launch_game_gles("ABC123", package, false, true); },
         1},
        {"force-stop that fails",
         {{force_stop, failed_answer("error: closed")}},
         [] { return force_stop_game("ABC123", package, false); },
         1},
        {"wake key that fails",
         {{policy, stdout_answer("isKeyguardShowing=true")},
          {wake, failed_answer("error: closed")}},
         [] { return dismiss_keyguard("ABC123", false); },
         1},
        {"wake, free dismiss request and size, then the swipe",
         {{policy,
           {{"sequence",
             {stdout_answer("isKeyguardShowing=true"), stdout_answer("isKeyguardShowing=true"),
              stdout_answer("isKeyguardShowing=true"), stdout_answer("isKeyguardShowing=false")}}}},
          {wake, stdout_answer("")},
          {dismiss, stdout_answer("")},
          {size, stdout_answer("Physical size: 1080x2400")},
          {swipe, stdout_answer("")}},
         [] { return dismiss_keyguard("ABC123", false); },
         2},
        {"dry runs",
         {{policy, stdout_answer("isKeyguardShowing=true")}},
         [] {
             (void)launch_game("ABC123", package, true);
             (void)force_stop_game("ABC123", package, true);
             (void)run_device_control("ABC123", package, true, true);
             // Last so that its single policy read uses the case's only rule; the dry runs above
             // it send nothing.
             return dismiss_keyguard("ABC123", true);
         },
         0},
    };
    for (const auto& c : cases) {
        // The fixture resets once per test, not once per case, so the loop does it here, and
        // before the epoch is set so that the value is not lost.
        testing::reset_input_coordinator();
        // Starting above zero tells an untouched epoch from a cleared one: the dry runs must end
        // at 10, the swipe case at 12.
        testing::set_input_epoch(10);
        test::FakeAdbScenario adb;
        for (const auto& [argv, answer] : c.rules)
            adb.add_rule(argv, answer);
        (void)c.run();
        // No gesture is held in these cases, so the public reading can be used in place of
        // stored_epoch.
        EXPECT_EQ(current_input_epoch(), 10 + c.steps) << c.name;
        // Every rule was used: the commands counted above were really sent.
        std::set<std::string> used;
        // A set, because one rule may serve several calls: the policy rule answers four reads in
        // the swipe case but counts once. A call that matched no rule adds "none" and upsets the
        // total.
        for (const auto& call : adb.calls())
            used.insert(call.rule.value_or("none"));
        EXPECT_EQ(used.size(), c.rules.size()) << c.name;
    }
}

}  // namespace
}  // namespace corvane::adb
