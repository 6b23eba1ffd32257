// demon_mode and farm_demon_mode on a fake clock with a scripted input port and run-screen records
// built in place: the activation tap, its confirmation, the effect's end, busy, the settings and
// their schema, config.yaml's section, the status, the switch and reset.

#include "automations/battle/demon_mode.hpp"

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "automations/battle/run_shots.hpp"
#include "resources/yaml_view.hpp"
#include "support/automations/scripted_input_port.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;
using test::Shot;

// An empty event reads as "none", so a comparison with the expected JSON fails with readable text
// instead of reading an empty event. The expected texts in this file list their keys in
// alphabetical order, whatever order the code set them in.
std::string text_of(const StepEvent& event) {
    return event ? json::to_compact_text(*event) : "none";
}

// Text that does not parse is recorded as a non-fatal failure and replaced by a default YamlValue,
// so the calling test carries on and reports its other checks as well.
resources::YamlValue yaml(const std::string& text) {
    auto value = resources::YamlValue::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(resources::YamlValue());
}

// GoogleTest builds a new fixture for each test, so no flow, count or tap carries over. Within one
// test both automations share a clock and a port: time advanced for one passes for the other too,
// and port->calls adds up the taps of both.
class DemonModeTest : public ::testing::Test {
protected:
    DemonModeTest() {
        demon.set_enabled(true);
        farm.set_enabled(true);
    }

    // Gives one reading at the clock's present time, for tests that have already moved the clock
    // to an exact instant.
    StepEvent tick(DemonMode& object, const game_state::RunScreen& run, bool dry_run = false) {
        return ticker.tick(object, test::on(run), dry_run);
    }
    // Advances the clock by step and then gives the reading, so a run of calls reads as the gaps
    // between frames.
    StepEvent next(DemonMode& object, common::Duration step, const game_state::RunScreen& run,
                   bool dry_run = false) {
        return ticker.next(object, step, test::on(run), dry_run);
    }
    // The activation tap on the second sighting.
    void activate(DemonMode& object) {
        // The first ready reading is only remembered; the one 500 ms later sends the tap. A failed
        // ASSERT leaves this helper but not the test that called it, so later failures may stem
        // from here.
        tick(object, test::demon_ready());
        ASSERT_TRUE(next(object, 500ms, test::demon_ready()));
        ASSERT_EQ(object.flow().phase, RunPhase::confirming);
    }
    // Needs the confirming phase that activate leaves behind. Two active readings are used because
    // one does not confirm, and the effect is therefore running 1 s after the tap.
    void confirm(DemonMode& object) {
        next(object, 500ms, test::demon_active());
        next(object, 500ms, test::demon_active());
        ASSERT_EQ(object.flow().phase, RunPhase::effect_running);
    }

    // Members are initialised in the order they are declared, so the clock and the port must stay
    // above the ticker and the automations built from them.
    std::shared_ptr<common::FakeClock> clock = std::make_shared<common::FakeClock>();
    std::shared_ptr<test::ScriptedInputPort> port = std::make_shared<test::ScriptedInputPort>();
    test::RunTicker ticker{clock, port};
    // The last constructor argument is the farm flag: false gives the id demon_mode, true gives
    // farm_demon_mode. The two share the activation and part ways when the effect ends.
    DemonMode demon{clock, port, false};
    DemonMode farm{clock, port, true};
};

TEST_F(DemonModeTest, OnlyAButtonAtTheThresholdIsTappedOnItsSecondSighting) {
    // Four readings at 0.93 would be enough for a tap if they counted at all. They must not serve
    // as a first sighting either, which is why the first reading at 0.94 still taps nothing.
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(next(demon, 500ms, test::demon_ready(0.93)));
    EXPECT_TRUE(port->calls.empty());
    // The threshold is inclusive: 0.94 counts with the limit at 0.94.
    EXPECT_FALSE(next(demon, 500ms, test::demon_ready(0.94)));
    EXPECT_EQ(demon.flow().state, "activating_demon_mode");
    const StepEvent event = next(demon, 500ms, test::demon_ready(0.94));
    EXPECT_EQ(text_of(event),
              R"({"action":"activate_demon_mode","automation":"demon_mode","dry_run":false,)"
              R"("error":null,"event":"demon_mode_action","ok":true})");
    ASSERT_EQ(port->calls.size(), 1u);
    EXPECT_EQ(std::get<adb::Tap>(port->calls[0].action), (adb::Tap{105, 1060}));
    EXPECT_EQ(demon.flow().phase, RunPhase::confirming);
    // A tap accepted by the port proves nothing about the game. The activation stays pending, and
    // the effect counts as observed only once its marker has been seen.
    EXPECT_TRUE(demon.activation_pending());
    EXPECT_FALSE(demon.effect_observed());
}

TEST_F(DemonModeTest, DemonModeWaitsItsCooldownAfterATapFarmDemonModeDoesNot) {
    activate(demon);
    // The clock moves only when a test moves it, so this is the exact time of the tap that
    // activate has just sent.
    const common::MonoTime tapped = clock->now_mono();
    confirm(demon);
    // Confirming took 1 s, so this reading comes 1.5 s after the tap. It ends the running effect
    // without waiting for absent readings.
    next(demon, 500ms, test::demon_ready());  // the button is back
    ASSERT_EQ(demon.flow().phase, RunPhase::first);
    // The clock is 1.5 s past the tap, so this advances it by 8.4 s and lands 9.9 s after the tap.
    // The cooldown is measured from the tap, not from the confirmation or the effect's end.
    clock->advance(tapped + 9900ms - clock->now_mono());
    EXPECT_FALSE(tick(demon, test::demon_ready()));
    EXPECT_EQ(demon.flow().state, "cooldown");
    // Readings during the cooldown are not kept as sightings. The one at 9.9 s does not help this
    // one, so the second tap comes at 10.5 s and not at 10 s.
    EXPECT_FALSE(next(demon, 100ms, test::demon_ready()));  // 10 s: the first sighting
    EXPECT_EQ(demon.flow().state, "activating_demon_mode");
    EXPECT_TRUE(next(demon, 500ms, test::demon_ready()));
    EXPECT_EQ(port->calls.size(), 2u);

    // Counting from the farm tap, the effect is confirmed at 1 s and the ready button ends it at
    // 1.5 s. That reading is not a sighting for the next tap: the first is at 2 s and the tap
    // follows at 2.5 s.
    activate(farm);
    confirm(farm);
    next(farm, 500ms, test::demon_ready());
    ASSERT_EQ(farm.flow().phase, RunPhase::first);
    EXPECT_FALSE(next(farm, 500ms, test::demon_ready()));
    EXPECT_TRUE(next(farm, 500ms, test::demon_ready()));  // 2.5 s after its tap
    EXPECT_EQ(port->calls.size(), 4u);
}

TEST_F(DemonModeTest, ARecoveryHoldsTheNextActivationOffForFiveSeconds) {
    // Calls the recovery directly, with no failed activation before it, so only its hold can keep
    // the ready button from being tapped.
    enter_demon_mode_recovery(demon, "why");
    EXPECT_FALSE(tick(demon, test::demon_ready()));
    // At 4.9 s the hold still stands and the recovery's reason is still the note. At 5 s a reading
    // counts as the first sighting, and the tap follows at 5.5 s.
    EXPECT_FALSE(next(demon, 4900ms, test::demon_ready()));
    EXPECT_EQ(demon.flow().state, "recovering_screen");
    EXPECT_EQ(demon.flow().note, "why");
    EXPECT_FALSE(next(demon, 100ms, test::demon_ready()));
    EXPECT_EQ(demon.flow().state, "activating_demon_mode");
    EXPECT_TRUE(next(demon, 500ms, test::demon_ready()));
}

TEST_F(DemonModeTest, ConfirmingTheActivationByItsMarker) {
    activate(demon);
    EXPECT_TRUE(demon.busy());
    EXPECT_FALSE(next(demon, 500ms, test::demon_active()));
    // The confirmation, not the tap, adds to activations. An activation that is tapped but not
    // seen leaves the count alone.
    const StepEvent event = next(demon, 500ms, test::demon_active());
    EXPECT_EQ(text_of(event),
              R"({"automation":"demon_mode","event":"demon_mode_activation_confirmed"})");
    EXPECT_EQ(demon.activations(), 1u);
    EXPECT_TRUE(demon.effect_observed());
    EXPECT_FALSE(demon.activation_pending());
    EXPECT_EQ(demon.flow().phase, RunPhase::effect_running);
    EXPECT_EQ(demon.status_snapshot()["effect_observed"], true);

    // A marker seen once while active does not confirm it; an active reading without a marker
    // does nothing.
    DemonMode other(clock, port, false);
    other.set_enabled(true);
    activate(other);
    // Only the marker is removed, so the record still reads active. If the active state alone were
    // enough, this second reading would confirm the activation.
    game_state::RunScreen no_marker = test::demon_active();
    no_marker.demon_marker.reset();
    EXPECT_FALSE(next(other, 500ms, test::demon_active()));
    EXPECT_FALSE(next(other, 500ms, no_marker));
    EXPECT_EQ(other.flow().phase, RunPhase::confirming);
}

TEST_F(DemonModeTest, AnActivationNotSeenWithinTwelveSecondsIsAbandoned) {
    activate(demon);
    // The limit of 12 s runs from the start of the confirming phase, so the test keeps that time
    // and measures from it.
    const common::MonoTime began = demon.flow().phase_since;
    // Active readings past 12 s without a stable marker recover nothing.
    game_state::RunScreen moving = test::demon_active();
    // Each pass moves the clock by 500 ms, so the readings go on until 12.5 s, past the limit, and
    // still bring no recovery.
    for (int i = 0; clock->now_mono() - began < 12500ms; ++i) {
        // The marker jumps between x = 70 and x = 110, so no two readings in a row agree on its
        // place. With a fixed marker the second reading would confirm the activation.
        moving.demon_marker->x = 70 + (i % 2) * 40;
        EXPECT_FALSE(next(demon, 500ms, moving));
    }
    EXPECT_EQ(demon.flow().phase, RunPhase::confirming);
    // It takes a reading that is not active to give up after the limit. While the screen reads
    // active the activation may have worked, so an unsteady marker keeps the phase waiting.
    const StepEvent event = next(demon, 500ms, test::demon_absent());
    EXPECT_EQ(text_of(event),
              R"({"automation":"demon_mode","event":"demon_mode_recovery",)"
              R"("reason":"Demon Mode activation was not observed; no surrender sent"})");

    DemonMode other(clock, port, false);
    other.set_enabled(true);
    clock->advance(2s);
    activate(other);
    const common::MonoTime since = other.flow().phase_since;
    // Moves to 11.999 s after the phase began, whatever activate used up, so that the next two
    // checks sit on either side of the limit.
    clock->advance(since + 11999ms - clock->now_mono());
    EXPECT_FALSE(ticker.tick(other, test::on(test::demon_absent())));
    EXPECT_TRUE(other.busy());
    clock->advance(1ms);
    // busy follows the clock and needs no reading: it turns false at 12 s although the phase is
    // still confirming. The phase itself changes with the next tick.
    EXPECT_FALSE(other.busy());
    const StepEvent recovery = ticker.tick(other, test::on(test::demon_absent()));
    ASSERT_TRUE(recovery);
    EXPECT_EQ((*recovery)["reason"], "Demon Mode activation was not observed; no surrender sent");
    EXPECT_EQ(other.flow().phase, RunPhase::first);
    // The tap was sent but its effect was not seen, so it is not counted.
    EXPECT_EQ(other.activations(), 0u);
}

// Covers an effect that was already on when the automation began to look. Two steady active
// readings lead to effect_running, but nothing was tapped, so there is neither an event nor a
// count.
TEST_F(DemonModeTest, AnEffectFoundRunningIsFollowedWithoutAnEvent) {
    EXPECT_FALSE(tick(demon, test::demon_active()));
    EXPECT_FALSE(next(demon, 500ms, test::demon_active()));
    EXPECT_EQ(demon.flow().phase, RunPhase::effect_running);
    EXPECT_TRUE(demon.effect_observed());
    EXPECT_EQ(demon.activations(), 0u);
    EXPECT_TRUE(port->calls.empty());
}

TEST_F(DemonModeTest, TheEffectEndsAfterThreeAbsentReadingsOverTwoSeconds) {
    // The demon state is set to absent so that the open menu is the only reason this reading does
    // not count.
    game_state::RunScreen menu = test::menu_opened();
    menu.demon = game_state::DemonState::absent;
    const Shot absent = test::on(test::demon_absent());
    const Shot unknown = test::on(test::demon_unknown());
    const Shot open_menu = test::on(menu);
    // The same absent record, made 3 s old, so that only its age keeps it from counting.
    Shot stale = absent;
    stale.age = 3s;
    struct Case {
        std::string what;
        std::vector<std::pair<common::Duration, Shot>> readings;  // each after the one before
        bool ends;
    };
    // The effect ends on three absent readings in a row with at least 2 s from the first to the
    // last. The leading 500 ms lies before the first and does not count, so 950 ms + 950 ms makes
    // 1.9 s and falls short. An interruption drops the count: after the unknown reading two absent
    // ones are too few, and a third ends the effect.
    const std::vector<Case> cases = {
        {"two over 3 s", {{500ms, absent}, {3s, absent}}, false},
        {"three within 1.9 s", {{500ms, absent}, {950ms, absent}, {950ms, absent}}, false},
        {"three over 2 s", {{500ms, absent}, {1s, absent}, {1s, absent}}, true},
        {"an unknown reading between",
         {{500ms, absent}, {1s, unknown}, {1s, absent}, {1s, absent}},
         false},
        {"an open menu between",
         {{500ms, absent}, {1s, open_menu}, {1s, absent}, {1s, absent}},
         false},
        {"a stale frame between",
         {{500ms, absent}, {1s, stale}, {1s, absent}, {1s, absent}},
         false},
        {"counting again after an unknown reading",
         {{500ms, absent}, {1s, unknown}, {1s, absent}, {1s, absent}, {1s, absent}},
         true},
    };
    // Both kinds decide the end by the same rule, so each row runs for both, and only what follows
    // the end differs.
    for (const bool farmed : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what + (farmed ? " (farm)" : ""));
            DemonMode object(clock, port, farmed);
            object.set_enabled(true);
            clock->advance(2s);
            activate(object);
            confirm(object);
            // Even the reading that ends the effect returns no event, so the end can be seen only
            // in the flow and the flags.
            for (const auto& [step, shot] : c.readings)
                EXPECT_FALSE(ticker.next(object, step, shot));
            if (!c.ends) {
                EXPECT_EQ(object.flow().phase, RunPhase::effect_running);
                continue;
            }
            // The farm goes straight on to leaving the run: its flow is timed from this very
            // reading and it stays busy. effect_observed is kept for that flow.
            if (farmed) {
                EXPECT_EQ(object.flow().phase, RunPhase::opening_run_menu);
                EXPECT_EQ(object.flow().flow_started_at, clock->now_mono());
                EXPECT_TRUE(object.effect_observed());
                EXPECT_TRUE(object.busy());
            } else {
                // Without the farm flag there is no exit to make, so the object forgets the effect
                // and waits for the next ready button.
                EXPECT_EQ(object.flow().phase, RunPhase::first);
                EXPECT_FALSE(object.effect_observed());
                EXPECT_FALSE(object.busy());
            }
        }
    }
}

// One absent reading followed by a ready button must not pass for the effect's end. For the farm
// this matters most, since the end would start the exit from the run.
TEST_F(DemonModeTest, AReadyButtonEndsTheWaitWithoutAnExit) {
    for (DemonMode* object : {&demon, &farm}) {
        SCOPED_TRACE(object->id());
        activate(*object);
        confirm(*object);
        next(*object, 500ms, test::demon_absent());
        EXPECT_FALSE(next(*object, 500ms, test::demon_ready()));
        EXPECT_EQ(object->flow().phase, RunPhase::first);
        EXPECT_FALSE(object->flow().flow_started_at);
        EXPECT_FALSE(object->effect_observed());
        clock->advance(11s);
    }
    // One tap from each object: the ready reading that ends the wait does not send another.
    EXPECT_EQ(port->calls.size(), 2u);  // the two activations
}

TEST_F(DemonModeTest, ADryRunStopsAtEachStep) {
    // The activation is reported on every stable frame and never sent.
    tick(demon, test::demon_ready(), true);
    // A tap that was really sent would move the phase to confirming and stop these reports. The
    // dry run leaves the phase alone, so each further steady reading reports the same tap again.
    for (int i = 0; i < 3; ++i) {
        const StepEvent event = next(demon, 500ms, test::demon_ready(), true);
        ASSERT_TRUE(event);
        EXPECT_EQ((*event)["dry_run"], true);
        EXPECT_EQ(demon.flow().state, "dry_run");
    }
    EXPECT_TRUE(port->calls.empty());
    // A running effect is never taken as confirmed, nor its end acted on.
    tick(demon, test::demon_active(), true);
    // In a live run these two active readings would lead to effect_running; here the phase stays
    // at first.
    EXPECT_FALSE(next(demon, 500ms, test::demon_active(), true));
    EXPECT_EQ(demon.flow().state, "dry_run");
    EXPECT_EQ(demon.flow().phase, RunPhase::first);

    // The farm is taken live to the running effect, because a dry run would not get there. The
    // three dry readings that follow span 2 s, enough for the end, yet neither the phase nor the
    // flow's start changes.
    activate(farm);
    confirm(farm);
    next(farm, 500ms, test::demon_absent(), true);
    next(farm, 1s, test::demon_absent(), true);
    next(farm, 1s, test::demon_absent(), true);
    EXPECT_EQ(farm.flow().state, "dry_run");
    EXPECT_EQ(farm.flow().phase, RunPhase::effect_running);
    EXPECT_FALSE(farm.flow().flow_started_at);
}

TEST_F(DemonModeTest, BusyWhileAFlowOrAConfirmationRuns) {
    struct Case {
        std::string what;
        // Writes the flow's fields directly through run_flow, so each row sets up one condition
        // without playing out the readings that lead to it.
        std::function<void(RunFlow&, common::MonoTime)> setup;
        bool busy;
    };
    // The limits are 45 s for a flow, 8 s without a screen and 12 s for a confirmation. Reaching a
    // limit already counts as past it: 44 s is busy and 45 s is not. A running effect is not busy,
    // so waiting for its end holds nothing up.
    const std::vector<Case> cases = {
        {"idle", [](RunFlow&, common::MonoTime) {}, false},
        {"a flow inside its time-out",
         [](RunFlow& f, common::MonoTime now) { f.flow_started_at = now - 44s; }, true},
        {"a flow past its time-out",
         [](RunFlow& f, common::MonoTime now) { f.flow_started_at = now - 45s; }, false},
        {"a flow without a screen for 8 s",
         [](RunFlow& f, common::MonoTime now) {
             // The flow is only 1 s old, far inside its 45 s, so the missing screen alone decides
             // this row and the next.
             f.flow_started_at = now - 1s;
             f.screen_missing_since = now - 8s;
         },
         false},
        {"a flow without a screen for 7.9 s",
         [](RunFlow& f, common::MonoTime now) {
             f.flow_started_at = now - 1s;
             f.screen_missing_since = now - 7900ms;
         },
         true},
        {"confirming for 11.9 s",
         [](RunFlow& f, common::MonoTime now) {
             f.phase = RunPhase::confirming;
             f.phase_since = now - 11900ms;
         },
         true},
        {"confirming for 12 s",
         [](RunFlow& f, common::MonoTime now) {
             f.phase = RunPhase::confirming;
             f.phase_since = now - 12s;
         },
         false},
        {"waiting for the effect's end",
         [](RunFlow& f, common::MonoTime) { f.phase = RunPhase::effect_running; }, false},
    };
    // Moves the clock well on from its start, so the rows can set times up to 45 s back.
    clock->advance(100s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DemonMode object(clock, port, true);
        c.setup(object.run_flow(), clock->now_mono());
        EXPECT_EQ(object.busy(), c.busy);
    }
}

TEST_F(DemonModeTest, SettingsAreClampedOrIgnored) {
    struct Case {
        // The patch is applied to a new object, and the three numbers are all its settings
        // afterwards. A row that changes one setting thus also checks that the others keep their
        // defaults.
        json::Value patch;
        double threshold;
        double interval;
        double cooldown;
    };
    // A finite number outside the range goes to the nearer end, so 200 becomes 120 and -3 becomes
    // 0. Text, booleans, NaN and infinity are ignored: an infinite interval leaves 1 and does not
    // become the maximum of 10. Unknown keys are ignored too.
    const std::vector<Case> cases = {
        {json::Value{{"match_threshold", 0.5}}, 0.94, 1, 10},
        {json::Value{{"match_threshold", 2}}, 1.0, 1, 10},
        {json::Value{{"match_threshold", "0.97"}}, 0.94, 1, 10},
        {json::Value{{"match_threshold", 0.96}}, 0.96, 1, 10},
        {json::Value{{"action_interval_secs", 0.1}}, 0.94, 0.5, 10},
        {json::Value{{"action_interval_secs", 20}}, 0.94, 10, 10},
        {json::Value{{"post_click_cooldown", 200}}, 0.94, 1, 120},
        {json::Value{{"post_click_cooldown", -3}}, 0.94, 1, 0},
        {json::Value{{"post_click_cooldown", std::numeric_limits<double>::quiet_NaN()}}, 0.94, 1,
         10},
        {json::Value{{"action_interval_secs", std::numeric_limits<double>::infinity()}}, 0.94, 1,
         10},
        {json::Value{{"post_click_cooldown", true}, {"other", 3}}, 0.94, 1, 10},
        {json::Value::object(), 0.94, 1, 10},
    };
    for (const bool farmed : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(json::to_compact_text(c.patch) + (farmed ? " (farm)" : ""));
            // A new object for each row keeps one patch from showing up in the next.
            DemonMode object(clock, port, farmed);
            object.apply_settings(c.patch);
            EXPECT_DOUBLE_EQ(object.match_threshold(), c.threshold);
            EXPECT_DOUBLE_EQ(object.action_interval_secs(), c.interval);
            EXPECT_DOUBLE_EQ(object.post_click_cooldown(), c.cooldown);
        }
    }
}

TEST_F(DemonModeTest, TheSchemaShowsTheCooldownOnlyWithoutTheFarmFlag) {
    const json::Value schema = demon.settings_schema();
    ASSERT_EQ(schema.size(), 3u);
    EXPECT_EQ(json::to_compact_text(schema[0]),
              R"({"key":"match_threshold","label":"Button Match Threshold","max":1.0,)"
              R"("min":0.94,"step":0.01,"type":"number","value":0.94})");
    // The label holds a closing parenthesis followed by a quote, which would end a plain raw
    // string early; the x in the delimiter prevents that.
    EXPECT_EQ(json::to_compact_text(schema[1]),
              R"x({"key":"action_interval_secs","label":"Delay between actions (s)","max":10.0,)x"
              R"("min":0.5,"step":0.5,"type":"number","value":1.0})");
    EXPECT_EQ(json::to_compact_text(schema[2]),
              R"x({"key":"post_click_cooldown","label":"Post-Click Cooldown (s)","max":120.0,)x"
              R"("min":0.0,"step":1.0,"type":"number","value":10.0})");
    // The farm takes this setting and reports it back, even though its schema leaves it out.
    farm.apply_settings(json::Value{{"post_click_cooldown", 30}});
    const json::Value farmed = farm.settings_schema();
    ASSERT_EQ(farmed.size(), 2u);
    EXPECT_EQ(farmed[1]["key"], "action_interval_secs");
    EXPECT_EQ(farm.post_click_cooldown(), 30.0);
    EXPECT_EQ(farm.frame_interval(), std::optional<common::Duration>(1500ms));
    EXPECT_TRUE(farm.runs_in_battle());
    EXPECT_FALSE(farm.recognition_request());
}

TEST_F(DemonModeTest, ConfigYamlsSectionIsDemonModesAlone) {
    struct Case {
        std::string yaml;
        bool enabled;
        double threshold;
        double interval;
    };
    // A section that is present switches the automation on, even when it is empty or a list,
    // unless enabled is a boolean false. The quoted "false" and the bare word no are not booleans
    // here and leave it on. Without the section it stays off, whatever another section says.
    const std::vector<Case> cases = {
        {"static_gem:\n  enabled: true\n", false, 0.94, 1},
        {"demon_mode: {}\n", true, 0.94, 1},
        {"demon_mode:\n", true, 0.94, 1},
        {"demon_mode:\n  enabled: \"false\"\n", true, 0.94, 1},
        {"demon_mode:\n  enabled: no\n", true, 0.94, 1},
        {"demon_mode:\n  enabled: false\n", false, 0.94, 1},
        {"demon_mode:\n  enabled: !custom false\n", false, 0.94, 1},
        {"demon_mode:\n  enabled: true\n  match_threshold: 0.96\n  action_interval_secs: 3\n", true,
         0.96, 3},
        // .inf has no JSON form: the section does not convert and only the switch is taken.
        {"demon_mode:\n  enabled: false\n  action_interval_secs: 3\n  match_threshold: .inf\n",
         false, 0.94, 1},
        {"demon_mode: [1, 2]\n", true, 0.94, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yaml);
        const resources::YamlValue config = yaml(c.yaml);
        auto built = make_demon_mode(clock, port, false, config);
        // make_demon_mode returns a more general type, and the settings are read through
        // DemonMode. A cast to a reference throws on a wrong type, so a wrong object fails here.
        auto& object = dynamic_cast<DemonMode&>(*built);
        EXPECT_EQ(object.id(), "demon_mode");
        EXPECT_EQ(object.enabled(), c.enabled);
        EXPECT_DOUBLE_EQ(object.match_threshold(), c.threshold);
        EXPECT_DOUBLE_EQ(object.action_interval_secs(), c.interval);

        // The same config must leave the farm untouched: it stays off and keeps 0.94 even in the
        // row that sets 0.96.
        auto farmed = make_demon_mode(clock, port, true, config);
        EXPECT_EQ(farmed->id(), "farm_demon_mode");
        EXPECT_FALSE(farmed->enabled());
        EXPECT_DOUBLE_EQ(dynamic_cast<DemonMode&>(*farmed).match_threshold(), 0.94);
        // Calls the loader directly, so the rule is checked there as well as in make_demon_mode.
        load_demon_mode_config(dynamic_cast<DemonMode&>(*farmed), config);
        EXPECT_FALSE(farmed->enabled());
    }
}

TEST_F(DemonModeTest, StatusSwitchAndReset) {
    DemonMode fresh(clock, port, false);
    EXPECT_EQ(
        json::to_compact_text(fresh.status_snapshot()),
        R"({"activations":0,"effect_observed":false,"note":"","state":"waiting_for_battle"})");
    // The farm's status has one more key, cycles; the other keys are the same.
    DemonMode fresh_farm(clock, port, true);
    EXPECT_EQ(
        json::to_compact_text(fresh_farm.status_snapshot()),
        R"({"activations":0,"cycles":0,"effect_observed":false,"note":"","state":"waiting_for_battle"})");
    EXPECT_EQ(fresh.description(), "Keeps Demon Mode activated whenever it is available.");
    EXPECT_EQ(fresh_farm.describe()["name"], "farm_demon_mode");

    activate(demon);
    confirm(demon);
    ASSERT_EQ(demon.activations(), 1u);
    // Clients may send the switch again with its present value. If that cleared the flow, a
    // running effect would be forgotten.
    demon.set_enabled(true);  // the same value: nothing changes
    EXPECT_EQ(demon.flow().phase, RunPhase::effect_running);
    EXPECT_TRUE(demon.flow().last_input_at);
    // Switching off clears the flow and the time of the last input but keeps the count of
    // activations.
    demon.set_enabled(false);
    EXPECT_FALSE(demon.enabled());
    EXPECT_EQ(demon.flow().phase, RunPhase::first);
    EXPECT_EQ(demon.flow().state, "waiting_for_battle");
    EXPECT_FALSE(demon.flow().last_input_at);
    EXPECT_FALSE(demon.effect_observed());
    EXPECT_EQ(demon.activations(), 1u);

    // reset_demon_mode_flow keeps the last input; reset clears it; both keep the counts.
    demon.set_enabled(true);
    // This tap comes 1.5 s after the first, well inside the 10 s cooldown. It goes through because
    // switching off cleared the last input the cooldown is measured from.
    activate(demon);
    confirm(demon);
    // Sets a note and a hold, so that the flow reset below has both to clear.
    enter_demon_mode_recovery(demon, "why");
    reset_demon_mode_flow(demon);
    // The last input outlives this lighter reset, so the cooldown after a tap still applies. The
    // full reset further down clears it.
    EXPECT_TRUE(demon.flow().last_input_at);
    EXPECT_FALSE(demon.flow().recovery_until);
    EXPECT_EQ(demon.flow().note, "");
    demon.reset();
    EXPECT_FALSE(demon.flow().last_input_at);
    EXPECT_EQ(demon.activations(), 2u);
    EXPECT_EQ(
        json::to_compact_text(demon.status_snapshot()),
        R"({"activations":2,"effect_observed":false,"note":"","state":"waiting_for_battle"})");
}

}  // namespace
}  // namespace corvane::automations
