/*
 * Tests the coordinator that decides whether an input may go to the device and counts screen
 * changes in an epoch. A gesture names the epoch of the frame it was planned on and is refused
 * once that has moved; real inputs, app commands and manual control messages each move it on.
 * While a manual touch is held, or after the mutex is poisoned, the readable epoch is
 * no_input_epoch and inputs are refused. Most tests use a fresh coordinator of their own with a
 * fake adb, whose journal shows what was really sent.
 */
#include "adb/input_coordinator.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/poison.hpp"
#include "support/recording_control_writer.hpp"

namespace corvane::adb {
namespace {

using namespace std::chrono_literals;
using json::Value;
using Argv = std::vector<std::string>;

// The stored epoch, also while a gesture would hide it.
std::uint64_t raw_epoch(InputCoordinator& coordinator) {
    auto guard = coordinator.mutex().lock();
    return guard ? (*guard)->input_epoch : 0;
}

// One text serves both refusals, so a test that expects it has to set up which of the two causes
// applies.
const char* const stale = "Screen changed after capture or a manual gesture is active";

class InputCoordinatorTest : public ::testing::Test {
protected:
    InputCoordinator coordinator;  // fresh: epoch 0, no gesture, not poisoned
    test::FakeAdbScenario scenario;
};

TEST_F(InputCoordinatorTest, AGestureForAnOldFrameIsRefusedBeforeAnythingElse) {
    // The guard lives only as long as this if statement. It has to be gone before execute_gesture,
    // which takes the same mutex.
    if (auto guard = coordinator.mutex().lock())
        (*guard)->input_epoch = 7;
    // The dry run is refused as well, so the epoch check comes before the dry-run branch.
    for (const bool dry_run : {false, true}) {
        EXPECT_EQ(coordinator.execute_gesture("ABC123", 6, Tap{10, 20}, dry_run),
                  (Value{{"ok", false}, {"error", stale}}));
    }
    EXPECT_EQ(coordinator.current_input_epoch(), 7u);
    EXPECT_TRUE(scenario.calls().empty());
}

// Durations from 50 to 2000 ms are accepted, both ends included, and coordinates from 0 up. These
// limits belong to execute_gesture; adb_swipe passes a duration of -5 on to the device.
TEST_F(InputCoordinatorTest, ChecksCoordinatesAndDurations) {
    struct Case {
        InputAction action;
        bool valid;
    } cases[] = {
        {Swipe{1, 2, 3, 4, 50}, true},
        {Swipe{1, 2, 3, 4, 2000}, true},
        {Swipe{1, 2, 3, 4, 49}, false},
        {Swipe{1, 2, 3, 4, 2001}, false},
        {Swipe{1, 2, 3, 4, -1}, false},
        {Swipe{-1, 2, 3, 4, 100}, false},
        {Swipe{1, -1, 3, 4, 100}, false},
        {Swipe{1, 2, -1, 4, 100}, false},
        {Swipe{1, 2, 3, -1, 100}, false},
        {Tap{0, 0}, true},
        {Tap{-1, 0}, false},
        {Tap{0, -1}, false},
    };
    for (const auto& c : cases) {
        // Dry runs leave the epoch at 0, so each row can name epoch 0 and fail only for its
        // numbers.
        const auto reply = coordinator.execute_gesture("ABC123", 0, c.action, true);
        if (c.valid) {
            EXPECT_EQ(reply["ok"], true) << input_action_text(c.action);
        } else {
            EXPECT_EQ(reply,
                      (Value{{"ok", false}, {"error", "Invalid input coordinates or duration"}}))
                << input_action_text(c.action);
        }
    }
}

TEST_F(InputCoordinatorTest, ADryRunDescribesTheInputAndSendsNothing) {
    // The input list starts at the verb; the "shell input" in front of it is left out.
    EXPECT_EQ(coordinator.execute_gesture("ABC123", 0, Tap{10, 20}, true).dump(),
              R"({"dry_run":true,"input":["tap","10","20"],"ok":true})");
    EXPECT_EQ(coordinator.current_input_epoch(), 0u);
    EXPECT_TRUE(scenario.calls().empty());
}

// The epochs run 0 to 1 for the tap and 1 to 2 for the failed swipe. The third gesture still names
// 1 and is refused, so the journal stays at two calls.
TEST_F(InputCoordinatorTest, ARealGestureMovesTheEpochEvenWhenItFails) {
    scenario.add_rule({"-s", "ABC123", "shell", "input", "tap", "10", "20"});
    scenario.add_rule({"-s", "ABC123", "shell", "input", "swipe", "1", "2", "3", "4", "300"},
                      {{"stderr", "error: closed\n"}, {"exit", 1}});
    EXPECT_EQ(coordinator.execute_gesture("ABC123", 0, Tap{10, 20}, false).dump(),
              R"({"error":null,"ok":true,"screen_epoch":1})");
    EXPECT_EQ(coordinator.execute_gesture("ABC123", 1, Swipe{1, 2, 3, 4, 300}, false).dump(),
              R"({"error":"error: closed","ok":false,"screen_epoch":2})");
    EXPECT_EQ(coordinator.execute_gesture("ABC123", 1, Tap{10, 20}, false)["error"], stale);
    EXPECT_EQ(scenario.calls().size(), 2u);
}

TEST_F(InputCoordinatorTest, TheEpochSaturates) {
    scenario.add_rule({"shell", "input", "**"});
    // One step below the limit: the first command reaches no_input_epoch and the second has to
    // stay there. Wrapping round to 0 would make frames from epoch 0 look current again.
    if (auto guard = coordinator.mutex().lock())
        (*guard)->input_epoch = no_input_epoch - 1;
    EXPECT_EQ(coordinator.run_adb_locked("", {"shell", "input", "tap", "1", "1"}, 5).success, true);
    EXPECT_EQ(raw_epoch(coordinator), no_input_epoch);
    EXPECT_EQ(coordinator.run_adb_locked("", {"shell", "input", "tap", "1", "1"}, 5).success, true);
    EXPECT_EQ(raw_epoch(coordinator), no_input_epoch);
}

// Whether a command took the coordinator is read from the epoch, which moves by one for each that
// did. Arguments are compared as whole elements: "inputs" is not "input", and one string holding
// the entire command line does not count. Among the am commands, start and force-stop count but
// stack list does not.
TEST_F(InputCoordinatorTest, OnlyTheDeviceChangingCommandsTakeTheCoordinator) {
    scenario.add_rule({"**"}, {{"stdout", "ok"}});
    struct Case {
        Argv args;
        bool advances;
    } cases[] = {
        {{"shell", "input", "tap", "1", "1"}, true},
        {{"shell", "monkey", "-p", "com.example.game", "1"}, true},
        {{"shell", "am", "start", "-n", "x/y"}, true},
        {{"shell", "am", "force-stop", "com.example.game"}, true},
        {{"reboot"}, true},
        {{"shell", "getprop"}, false},
        {{"shell", "am", "stack", "list"}, false},
        {{"exec-out", "screencap", "-p"}, false},
        {{"shell", "inputs"}, false},
        {{"shell"}, false},
        {{"shell input tap 1 1"}, false},
    };
    std::uint64_t expected = 0;
    for (const auto& c : cases) {
        EXPECT_TRUE(coordinator.run_adb_locked("ABC123", c.args, 5).success);
        if (c.advances)
            ++expected;
        // The five advancing rows come first, so the count climbs to 5 and then has to stay there
        // for the queries.
        EXPECT_EQ(coordinator.current_input_epoch(), expected) << ::testing::PrintToString(c.args);
    }
}

// Three threads share the coordinator: a force-stop of 5 s and two inputs of 300 ms each. The
// journal's start and end times then show which calls overlapped. The 10 s deadlines leave room
// for the delays and for one input waiting on the other.
TEST_F(InputCoordinatorTest, InputsRunOneAtATimeButAppCommandsRunBeside) {
    // Long enough that the inputs start while it runs, even in a slow sanitizer build.
    scenario.add_rule({"shell", "am", "force-stop", "*"}, {{"delay_ms", 5000}});
    scenario.add_rule({"shell", "input", "**"}, {{"delay_ms", 300}});
    std::thread slow_stop([&] {
        coordinator.run_adb_locked("", {"shell", "am", "force-stop", "com.example.game"}, 10);
    });
    // Gives the force-stop a head start, so that it is already running when the inputs are sent.
    std::this_thread::sleep_for(300ms);
    std::thread first([&] {
        coordinator.run_adb_locked("", {"shell", "input", "tap", "1", "1"}, 10);
    });
    std::thread second([&] {
        coordinator.run_adb_locked("", {"shell", "input", "tap", "2", "2"}, 10);
    });
    // All three threads have to end before the journal is read, since the end times are
    // dereferenced below.
    first.join();
    second.join();
    slow_stop.join();
    // The app command moves the epoch too, though it does not hold up the inputs.
    EXPECT_EQ(coordinator.current_input_epoch(), 3u);

    const auto calls = scenario.calls();
    ASSERT_EQ(calls.size(), 3u);
    std::vector<test::FakeAdbCall> inputs;
    // Points into calls, which therefore has to outlive it.
    const test::FakeAdbCall* stop = nullptr;
    for (const auto& call : calls) {
        // These calls begin with "shell" and have no "-s" pair in front, so the second argument
        // tells an input from the force-stop.
        if (call.argv[1] == "input")
            inputs.push_back(call);
        else
            stop = &call;
    }
    ASSERT_EQ(inputs.size(), 2u);
    ASSERT_NE(stop, nullptr);
    // The first input ran while the force-stop was still running...
    const auto& earlier = inputs[0].start < inputs[1].start ? inputs[0] : inputs[1];
    // Either thread may win the race, so the inputs are ordered by start time and not by thread.
    const auto& later = inputs[0].start < inputs[1].start ? inputs[1] : inputs[0];
    EXPECT_LT(earlier.start, *stop->end);
    // ...but the two inputs never overlapped.
    EXPECT_LE(*earlier.end, later.start);
}

TEST_F(InputCoordinatorTest, AHeldTouchBlocksInputUntilItEnds) {
    scenario.add_rule({"**"}, {{"stdout", "ok"}});
    test::RecordingControlWriter writer;
    EXPECT_TRUE(coordinator.send_manual_control(writer, "down", true).has_value());
    EXPECT_EQ(coordinator.current_input_epoch(), no_input_epoch);
    // The stored epoch is 1 after the touch-down, so the number matches; it is the held touch that
    // refuses this gesture.
    EXPECT_EQ(coordinator.execute_gesture("", 1, Tap{1, 1}, false)["error"], stale);
    const auto refused = coordinator.run_adb_locked("", {"shell", "input", "tap", "1", "1"}, 5);
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.stderr, "Manual screen gesture is active");
    // Queries pass during a held touch, and this is the one call in the journal.
    EXPECT_TRUE(coordinator.run_adb_locked("", {"shell", "getprop"}, 5).success);
    EXPECT_EQ(scenario.calls().size(), 1u);

    EXPECT_TRUE(coordinator.send_manual_control(writer, "move", true).has_value());
    // The last argument says whether the touch is still held after the message, so false ends the
    // gesture and makes the epoch readable again.
    EXPECT_TRUE(coordinator.send_manual_control(writer, "up", false).has_value());
    EXPECT_EQ(coordinator.current_input_epoch(), 3u);  // one step per message
    EXPECT_EQ(coordinator.execute_gesture("", 3, Tap{1, 1}, false)["ok"], true);
    EXPECT_TRUE(coordinator.run_adb_locked("", {"shell", "input", "tap", "1", "1"}, 5).success);
    EXPECT_EQ(writer.messages, (std::vector<std::string>{"down", "move", "up"}));
}

// The stored epoch moves with each attempt, even when the write fails: 1 for the touch-down, 2 for
// the touch-up, 3 for the clearing, then 4 and 5 for the two key pairs.
TEST_F(InputCoordinatorTest, FailedWritesAndKeyPairs) {
    test::RecordingControlWriter writer;
    writer.fail_next_write();
    EXPECT_EQ(coordinator.send_manual_control(writer, "down", true).error(),
              "scrcpy control send failed: Broken pipe");
    EXPECT_EQ(coordinator.current_input_epoch(), no_input_epoch) << "set before the write";
    writer.fail_next_write();
    EXPECT_FALSE(coordinator.send_manual_control(writer, "up", false).has_value());
    EXPECT_EQ(coordinator.current_input_epoch(), no_input_epoch)
        << "a failed touch-up leaves the flag";
    // After a failed touch-up this call is what releases the coordinator; without it inputs would
    // stay blocked.
    coordinator.clear_manual_gesture();
    EXPECT_EQ(coordinator.current_input_epoch(), 3u);
    coordinator.clear_manual_gesture();  // no gesture: nothing happens
    EXPECT_EQ(coordinator.current_input_epoch(), 3u);

    EXPECT_TRUE(coordinator.send_manual_control_pair(writer, "key down", "key up", std::nullopt)
                    .has_value());
    EXPECT_EQ(coordinator.current_input_epoch(), 4u);
    writer.fail_next_write();
    EXPECT_FALSE(
        coordinator.send_manual_control_pair(writer, "key down 2", "key up 2", std::nullopt)
            .has_value());
    EXPECT_EQ(coordinator.current_input_epoch(), 5u);
    // Only writes that succeeded are recorded. When the first message of the second pair failed,
    // its key up was not written either.
    EXPECT_EQ(writer.messages, (std::vector<std::string>{"key down", "key up"}));
}

TEST_F(InputCoordinatorTest, APoisonedCoordinatorRefusesInputButNotQueries) {
    scenario.add_rule({"**"}, {{"stdout", "ok"}});
    test::RecordingControlWriter writer;
    test::poison(coordinator.mutex());
    EXPECT_EQ(coordinator.current_input_epoch(), no_input_epoch);
    // The error names the coordinator and not a stale frame, so the lock is tried before the epoch
    // is compared.
    EXPECT_EQ(coordinator.execute_gesture("", 0, Tap{1, 1}, false),
              (Value{{"ok", false}, {"error", "Input coordinator unavailable"}}));
    for (const Argv& args : {Argv{"shell", "input", "tap", "1", "1"},
                             Argv{"shell", "am", "start", "x"}, Argv{"reboot"}}) {
        const auto out = coordinator.run_adb_locked("", args, 5);
        EXPECT_FALSE(out.success);
        EXPECT_EQ(out.stderr, "Input coordinator unavailable");
    }
    EXPECT_EQ(coordinator.send_manual_control(writer, "down", true).error(),
              "Input coordinator unavailable");
    EXPECT_EQ(coordinator.send_manual_control_pair(writer, "a", "b", std::nullopt).error(),
              "Input coordinator unavailable");
    // Returns without a result to check; on a poisoned coordinator it just must not fail the test.
    coordinator.clear_manual_gesture();
    EXPECT_TRUE(writer.messages.empty());
    // Queries do not take the coordinator, so the poisoned mutex does not touch them, and this is
    // the only call that reaches adb.
    EXPECT_TRUE(coordinator.run_adb_locked("", {"shell", "getprop"}, 5).success);
    EXPECT_EQ(scenario.calls().size(), 1u);
}

TEST_F(InputCoordinatorTest, AnObservationIsCurrentForUnderTwoSecondsAndOneEpoch) {
    common::FakeClock clock;
    const auto now = clock.now_mono();
    EXPECT_TRUE(coordinator.observation_is_current({now - 1900ms, 0}, clock));
    EXPECT_FALSE(coordinator.observation_is_current({now - 2000ms, 0}, clock));
    EXPECT_FALSE(coordinator.observation_is_current({now, 1}, clock));

    test::RecordingControlWriter writer;
    ASSERT_TRUE(coordinator.send_manual_control(writer, "down", true).has_value());
    // The observation carries the very value that current_input_epoch returns during a touch, and
    // it must still not pass as a match.
    EXPECT_FALSE(coordinator.observation_is_current({now, no_input_epoch}, clock));
}

// An instant after now is never fresh; under 2 s of age (whole seconds at most 1) is.
TEST_F(InputCoordinatorTest, AnObservationsAgeAndEpochDecideWhetherItIsCurrent) {
    common::FakeClock clock;
    const auto now = clock.now_mono();
    // The -1 ns row guards the sign check: cut to whole seconds, that age becomes 0 and would pass
    // as fresh. 1.999 s is cut to 1 and passes, 2 s does not.
    const struct {
        const char* name;
        common::Duration age;
        bool current;
    } cases[] = {
        {"-1 ns", -1ns, false},    {"-1 s", -1s, false}, {"0", 0ns, true},
        {"1.999 s", 1999ms, true}, {"2 s", 2s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(coordinator.observation_is_current({now - c.age, 0}, clock), c.current);
        // The coordinator is still at epoch 0, so an observation from epoch 1 fails at whatever
        // age.
        EXPECT_FALSE(coordinator.observation_is_current({now - c.age, 1}, clock));
    }
}

// Works on the process-wide coordinator without the fixture, so it resets it first and again at
// the end. The last reset also has to undo the poisoning, or later users of the coordinator in
// this process would be refused.
TEST(ProcessInputCoordinator, TheTestHooksResetAndSetIt) {
    testing::reset_input_coordinator();
    EXPECT_EQ(current_input_epoch(), 0u);
    testing::set_input_epoch(41);
    EXPECT_EQ(current_input_epoch(), 41u);
    test::poison(input_coordinator().mutex());
    EXPECT_EQ(current_input_epoch(), no_input_epoch);
    testing::reset_input_coordinator();
    EXPECT_EQ(current_input_epoch(), 0u);
}

// The form that takes the instant: an observation taken after it is never current.
TEST_F(InputCoordinatorTest, TheInstantFormJudgesAgeAndEpoch) {
    common::FakeClock clock;
    const auto now = clock.now_mono();
    const struct {
        Observation observation;
        bool current;
    } cases[] = {
        {{now, 0}, true},
        {{now - 1999ms, 0}, true},
        {{now - 2000ms, 0}, false},
        {{now + 1ns, 0}, false},
        {{now + 1s, 0}, false},
        {{now, 1}, false},
        {{now, no_input_epoch}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(coordinator.observation_is_current(c.observation, now), c.current)
            << (c.observation.taken_at - now).count() << " " << c.observation.epoch;
    // At or before now, the clock form gives the same answers.
    for (const auto& c : cases) {
        // Skips the two rows taken after now; the clock form is tested with such instants in the
        // age test above.
        if (c.observation.taken_at <= now) {
            EXPECT_EQ(coordinator.observation_is_current(c.observation, clock), c.current);
        }
    }
}

}  // namespace
}  // namespace corvane::adb
