// restart_run on a fake clock with a scripted input port and snapshots built in place: settings,
// the gate, the stability wait, the tap and its event, the cooldown and the status.

#include "automations/battle/restart_run.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "support/automations/scripted_input_port.hpp"
#include "support/game_state/builders.hpp"
#include "support/test_frame.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;
using common::LogLevel;

// Log assertions look messages up under this target as well as by text, so it must match the
// target RestartRun logs with exactly.
constexpr const char* kTarget = "app_lib::automations::restart_run";
// Both the built frame and the snapshot's default geometry use this size, so an unchanged Shot has
// the two in agreement. The edge cases in the gate table are worked out from it too.
constexpr int kWidth = 1080;
constexpr int kHeight = 2400;

// A parse failure marks the test as failed but does not stop it. The empty object stands in, so
// the caller still gets a usable value.
json::Value settings(const std::string& text) {
    auto value = json::parse_json_value(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(json::Value::object());
}

// The retry control centred at (510, 1730).
common::Target retry_at(int x = 410, int y = 1700, int w = 200, int h = 60,
                        double confidence = 0.951) {
    // The centre comes from 410 + 200 / 2 = 510 and 1700 + 60 / 2 = 1730. The expected tap, event
    // and log texts spell out these numbers and the confidence 0.951, so changing a default means
    // changing them as well.
    return common::Target{common::Bounds{x, y, w, h}, confidence};
}

// How one tick's frame and snapshot differ from a current results frame showing the control.
struct Shot {
    // Subtracted from the fake clock's current time to give the capture instant. A larger age
    // therefore means an earlier capture, not a later tick.
    common::Duration age{};
    // Empty means the port's epoch at the moment the frame is built.
    std::optional<std::uint64_t> epoch;
    // Added to the frame's own capture time. Anything but zero makes the snapshot describe a
    // different capture from the frame it is passed with.
    common::Duration snapshot_offset{};
    game_state::AppVisibility visibility = game_state::AppVisibility::foreground;
    std::optional<game_state::FrameGeometry> geometry =
        game_state::FrameGeometry{1, 1, kWidth, kHeight};
    bool results = true;
    std::optional<common::Target> control = retry_at();
};

Shot at(common::Duration age, common::Target control) {
    Shot shot;
    shot.age = age;
    shot.control = control;
    return shot;
}

Shot showing(common::Target control) {
    return at({}, control);
}

class RestartRunTest : public ::testing::Test {
protected:
    // With no delay, the first frame that passes the gate is tapped in the same tick. Tests about
    // the wait put a delay of 2 s back first.
    RestartRunTest() {
        restart.set_enabled(true);
        restart.apply_settings(settings(R"({"delay_secs":0})"));
    }

    StepEvent tick(const Shot& shot = {}, bool dry_run = false) {
        return tick_on(restart, shot, dry_run);
    }

    // Builds the frame first, then a snapshot stamped from that frame's capture time, and lays the
    // Shot's differences over it. Taking the target as a parameter lets the gate table use a fresh
    // automation per case on the shared clock and port.
    StepEvent tick_on(RestartRun& target, const Shot& shot = {}, bool dry_run = false) {
        test::TestFrameSpec spec;
        spec.width = kWidth;
        spec.height = kHeight;
        spec.input_epoch = shot.epoch.value_or(port->epoch);
        spec.captured_at = clock->now_mono() - shot.age;
        const auto frame = test::make_test_frame(spec);
        game_state::GameState state =
            test::full_snapshot(frame->captured_at + shot.snapshot_offset);
        state.frame = shot.geometry;
        state.visibility = shot.visibility;
        state.run_controls->results = shot.results;
        state.run_controls->restart = shot.control;
        return target.tick(StepContext{*frame, state, serial, dry_run});
    }

    // A tick on the next frame, `step` later.
    StepEvent next(common::Duration step, const Shot& shot = {}) {
        // The clock moves before the frame is built, so with equal ages the new frame has a later
        // capture instant than the last one and is judged rather than passed over.
        clock->advance(step);
        return tick(shot);
    }

    // The clock and port must stay declared above restart: members are initialised in declaration
    // order, and restart's initialiser uses both.
    std::shared_ptr<common::FakeClock> clock = std::make_shared<common::FakeClock>();
    std::shared_ptr<test::ScriptedInputPort> port = std::make_shared<test::ScriptedInputPort>();
    RestartRun restart{clock, port};
    common::LogCapture log;
    const std::string serial = "SIM123";
};

TEST_F(RestartRunTest, ApplySettingsClampsAndIgnoresOtherKinds) {
    struct Case {
        std::string patch;
        double threshold;
        double delay;
        double cooldown;
    };
    // Each patch goes to a new object, so columns the patch does not name show the defaults 0.8, 2
    // and 10. Numbers out of range are pulled to the nearest limit, for example 90 to 60, while
    // the string "2" leaves the delay at its default.
    const std::vector<Case> cases = {
        {R"({"match_threshold":0.05})", 0.1, 2, 10},     {R"({"match_threshold":1.5})", 1.0, 2, 10},
        {R"({"delay_secs":90})", 0.8, 60, 10},           {R"({"delay_secs":-1})", 0.8, 0, 10},
        {R"({"cooldown_secs":5000})", 0.8, 2, 3600},     {R"({"delay_secs":"2"})", 0.8, 2, 10},
        {R"({"cooldown_secs":7,"other":1})", 0.8, 2, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patch);
        RestartRun fresh(clock, port);
        fresh.apply_settings(settings(c.patch));
        EXPECT_DOUBLE_EQ(fresh.match_threshold(), c.threshold);
        EXPECT_DOUBLE_EQ(fresh.delay_secs(), c.delay);
        EXPECT_DOUBLE_EQ(fresh.cooldown_secs(), c.cooldown);
    }
}

TEST_F(RestartRunTest, TheSchemaHoldsThreeReals) {
    RestartRun fresh(clock, port);
    const json::Value schema = fresh.settings_schema();
    ASSERT_EQ(schema.size(), 3u);
    // The x delimiter is needed because the label ends in (s) followed by a quote, which would
    // close a plain raw string early.
    const std::string delay =
        R"x({"key":"delay_secs","label":"Delay Before Restart (s)","max":30.0,"min":0.0,)x"
        R"("step":0.5,"type":"number","value":2.0})";
    const std::string cooldown =
        R"x({"key":"cooldown_secs","label":"Cooldown After Restart (s)","max":120.0,"min":0.0,)x"
        R"("step":1.0,"type":"number","value":10.0})";
    EXPECT_EQ(json::to_compact_text(schema[1]), delay);
    EXPECT_EQ(json::to_compact_text(schema[2]), cooldown);
    EXPECT_EQ(schema[0]["key"], "match_threshold");
    EXPECT_EQ(fresh.frame_interval(), std::optional<common::Duration>(500ms));
}

TEST_F(RestartRunTest, EveryGateClearsTheWait) {
    // The change edits a default Shot, an empty threshold keeps the default of 0.8, and passes
    // says whether a wait still exists afterwards. The pair 0.93 and 0.94 at threshold 0.5 shows a
    // floor that a low setting cannot undercut, and 0.969 at 0.97 shows a higher setting taking
    // over.
    struct Case {
        std::string what;
        std::function<void(Shot&)> change;
        std::optional<double> threshold;
        bool passes;
    };
    const std::vector<Case> cases = {
        {"a frame 2.001 s old", [](Shot& s) { s.age = 2001ms; }, {}, false},
        {"a frame 2.000 s old", [](Shot& s) { s.age = 2000ms; }, {}, true},
        {"another epoch", [](Shot& s) { s.epoch = 7; }, {}, false},
        {"a snapshot of another capture", [](Shot& s) { s.snapshot_offset = 1ms; }, {}, false},
        {"background",
         [](Shot& s) { s.visibility = game_state::AppVisibility::background; },
         {},
         false},
        {"no geometry", [](Shot& s) { s.geometry.reset(); }, {}, false},
        {"geometry of another size",
         [](Shot& s) {
             s.geometry = game_state::FrameGeometry{1, 1, 720, 1280};
         },
         {},
         false},
        {"not results", [](Shot& s) { s.results = false; }, {}, false},
        {"no restart target", [](Shot& s) { s.control.reset(); }, {}, false},
        {"width 0", [](Shot& s) { s.control = retry_at(410, 1700, 0); }, {}, false},
        {"x -1", [](Shot& s) { s.control = retry_at(-1); }, {}, false},
        {"y -1", [](Shot& s) { s.control = retry_at(410, -1); }, {}, false},
        {"0.93 at threshold 0.5", [](Shot& s) { s.control = retry_at(410, 1700, 200, 60, 0.93); },
         0.5, false},
        {"0.94 at threshold 0.5", [](Shot& s) { s.control = retry_at(410, 1700, 200, 60, 0.94); },
         0.5, true},
        {"0.969 at threshold 0.97",
         [](Shot& s) { s.control = retry_at(410, 1700, 200, 60, 0.969); }, 0.97, false},
        {"x + width = W", [](Shot& s) { s.control = retry_at(kWidth - 200); }, {}, true},
        {"x + width = W + 1", [](Shot& s) { s.control = retry_at(kWidth - 199); }, {}, false},
        {"y + height = H", [](Shot& s) { s.control = retry_at(410, kHeight - 60); }, {}, true},
        {"y + height = H + 1", [](Shot& s) { s.control = retry_at(410, kHeight - 59); }, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RestartRun fresh(clock, port);
        fresh.set_enabled(true);
        // Ten seconds is far longer than the 100 ms step below, so no case reaches a tap and the
        // outcome shows in waiting() alone.
        fresh.apply_settings(json::Value{{"delay_secs", 10}});
        if (c.threshold)
            fresh.apply_settings(json::Value{{"match_threshold", *c.threshold}});
        clock->advance(1s);
        // Confidence 0.99 clears even the 0.97 threshold, so the wait begins in each case. The
        // default 0.951 would not.
        tick_on(fresh, showing(retry_at(410, 1700, 200, 60, 0.99)));
        ASSERT_TRUE(fresh.waiting());
        Shot shot;
        c.change(shot);
        // Without this step, a changed frame of age zero would share the first frame's capture
        // instant and leave the wait alone. The 2.001 s frame is still earlier than the first one,
        // yet it clears the wait, so age is judged before the check for frames already seen.
        clock->advance(100ms);
        EXPECT_FALSE(tick_on(fresh, shot).has_value());
        // This asks only whether a wait exists, not when it began. A control that jumps from x 410
        // to 880 still passes, since a jump begins a new wait instead of ending it.
        EXPECT_EQ(fresh.waiting(), c.passes);
    }
    EXPECT_TRUE(port->calls.empty());
}

TEST_F(RestartRunTest, AFrameJudgedAlreadyLeavesTheWaitAsItWas) {
    restart.apply_settings(settings(R"({"delay_secs":2})"));
    tick();
    const auto began = restart.waiting_since();
    ASSERT_TRUE(began);
    // A judged move from x 410 to 800 would begin a new wait, so an unchanged start time proves
    // both frames were passed over.
    clock->advance(500ms);
    // The same capture instant again, then an earlier one, even with the control moved away.
    EXPECT_FALSE(tick(at(500ms, retry_at(800))).has_value());
    EXPECT_FALSE(tick(at(600ms, retry_at(800))).has_value());
    EXPECT_EQ(restart.waiting_since(), began);
}

TEST_F(RestartRunTest, TheWaitFollowsTheControlBetweenJudgedFrames) {
    restart.apply_settings(settings(R"({"delay_secs":2})"));
    tick(showing(retry_at(400)));
    const auto began = restart.waiting_since();
    // A move of 8 px keeps the wait, while the 9 px from 408 to 417 below begins it again.
    next(100ms, showing(retry_at(408)));
    EXPECT_EQ(restart.waiting_since(), began);
    next(100ms, showing(retry_at(417)));
    EXPECT_EQ(restart.waiting_since(), clock->now_mono());
    // Creeping 5 px a frame for 3 s keeps one wait; the tap comes 2 s after it began.
    const auto crept = restart.waiting_since();
    std::optional<common::MonoTime> tapped_at;
    // By the 20th frame the control is 100 px from where the wait began. The tap still comes on
    // time because each position is compared with the previous judged frame, not with the first.
    for (int i = 1; i <= 30 && !tapped_at; ++i) {
        if (next(100ms, showing(retry_at(417 + 5 * i))))
            tapped_at = clock->now_mono();
    }
    ASSERT_TRUE(tapped_at);
    EXPECT_EQ(*tapped_at - *crept, 2s);
}

TEST_F(RestartRunTest, AnotherEpochBeginsTheWaitAgain) {
    restart.apply_settings(settings(R"({"delay_secs":2})"));
    tick();
    port->foreign_input();
    // This frame is built with the port's epoch as it stands after the foreign input, so it passes
    // the gate, but the time already waited does not carry over.
    next(100ms);
    EXPECT_EQ(restart.waiting_since(), clock->now_mono());
}

TEST_F(RestartRunTest, WithoutADelayTheFirstFrameIsTappedAndReported) {
    const StepEvent event = tick();
    ASSERT_TRUE(event);
    const std::string claim =
        R"({"automation":"restart_run","confidence":0.951,"dry_run":false,"event":"claim",)"
        R"("gem_type":"restart","template":"run_retry","x":510,"y":1730})";
    EXPECT_EQ(json::to_compact_text(*event), claim);
    ASSERT_EQ(port->calls.size(), 1u);
    EXPECT_EQ(std::get<adb::Tap>(port->calls[0].action), (adb::Tap{510, 1730}));
    // The tap carries the epoch of the frame it was decided on.
    EXPECT_EQ(port->calls[0].epoch, 0u);
    EXPECT_TRUE(log.contains(LogLevel::info, kTarget,
                             "[restart_run] Tapped Retry at (510, 1730) conf=0.951"));
    EXPECT_EQ(json::to_compact_text(restart.status_snapshot()),
              R"({"restarts":1,"state":"scanning"})");
}

TEST_F(RestartRunTest, ADryRunSendsNothingAndCountsTheRestart) {
    const StepEvent event = tick({}, true);
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["dry_run"], true);
    EXPECT_TRUE(port->calls.empty());
    EXPECT_TRUE(log.contains(LogLevel::info, kTarget,
                             "[restart_run] Would tap Retry at (510, 1730) conf=0.951"));
    EXPECT_EQ(restart.restarts(), 1u);
}

TEST_F(RestartRunTest, AFailedTapIsReportedAndStillCoolsDown) {
    struct Case {
        json::Value reply;
        std::string warning;
        std::string event;
    };
    const std::vector<Case> cases = {
        {json::Value{{"ok", false}, {"error", "Input failed: boom"}},
         "[restart_run] Retry tap failed: \"Input failed: boom\"",
         R"({"automation":"restart_run","error":"Input failed: boom","event":"restart_failed"})"},
        {json::Value{{"ok", false}}, "[restart_run] Retry tap failed: null",
         R"({"automation":"restart_run","error":null,"event":"restart_failed"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        // A failed tap also starts the cooldown, so without the reset the second case would be
        // held back and give no event.
        restart.reset();
        clock->advance(1s);
        port->reply(c.reply);
        const StepEvent event = tick();
        ASSERT_TRUE(event);
        EXPECT_EQ(json::to_compact_text(*event), c.event);
        EXPECT_TRUE(log.contains(LogLevel::warn, kTarget, c.warning));
        // Reset keeps the count, as the last test shows, so zero here means that neither failure
        // was counted.
        EXPECT_EQ(restart.restarts(), 0u);
        EXPECT_EQ(restart.last_tap_at(), clock->now_mono());
    }
}

TEST_F(RestartRunTest, TheCooldownNeitherWaitsNorTaps) {
    ASSERT_TRUE(tick());
    // 99 steps of 100 ms reach 9.9 s of the default 10 s cooldown. The step after the loop lands
    // on exactly 10 s and taps, so the limit itself is already outside the cooldown.
    for (int i = 0; i < 99; ++i) {
        EXPECT_FALSE(next(100ms).has_value());
        EXPECT_FALSE(restart.waiting());
    }
    EXPECT_EQ(json::to_compact_text(restart.status_snapshot()),
              R"({"restarts":1,"state":"scanning"})");
    EXPECT_TRUE(next(100ms).has_value());
    EXPECT_EQ(port->calls.size(), 2u);
}

TEST_F(RestartRunTest, SwitchesResetAndLostCaptures) {
    ASSERT_TRUE(tick());
    // Enabling what is already enabled changes nothing, so the cooldown stands. Switching off and
    // on forgets the last tap, which is why the next tick can tap after just 100 ms.
    restart.set_enabled(true);
    EXPECT_TRUE(restart.last_tap_at().has_value());
    restart.set_enabled(false);
    restart.set_enabled(true);
    EXPECT_FALSE(restart.last_tap_at().has_value());
    ASSERT_TRUE(next(100ms));
    restart.reset();
    EXPECT_FALSE(restart.last_tap_at().has_value());

    restart.apply_settings(settings(R"({"delay_secs":2})"));
    // The reset above lifted the cooldown, so this frame can begin a wait. The count of 2 in the
    // status shows that restarts outlive both the switch and the reset.
    next(100ms);
    EXPECT_EQ(json::to_compact_text(restart.status_snapshot()),
              R"({"restarts":2,"state":"waiting_to_restart"})");
    restart.on_capture_lost(serial, false);
    EXPECT_FALSE(restart.waiting());
}

}  // namespace
}  // namespace corvane::automations
