// The run exit and restart chain on a fake clock with a scripted input port: the control
// evidence, the battle-frame gate, the time-out, the 8-second rule, the results rule, the guarded
// tap, the recovery entry and the chain phases. The Demon Mode object's column runs through
// DemonMode itself; the Farm Nuke column through FarmNukeColumn, a bare object over the chain
// with that column's parameters whose first and confirming phases only wait.

#include "automations/battle/run_chain.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "automations/battle/demon_mode.hpp"
#include "automations/battle/run_shots.hpp"
#include "support/automations/scripted_input_port.hpp"
#include "support/test_frame.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;
using test::Shot;

// A text that does not parse is recorded as a failure and becomes a default Value, so the caller
// still has something to pass on. EXPECT is used because the ASSERT macros need a function that
// returns void.
json::Value parsed(const std::string& text) {
    auto value = json::parse_json_value(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(json::Value());
}

// Comparing the whole compact text pins the exact set of keys, so an extra or a missing field
// fails a test just as a wrong value does.
std::string text_of(const StepEvent& event) {
    return event ? json::to_compact_text(*event) : "none";
}

// Gives "none" both for no event and for an event without a reason, such as a tap report. An
// expected "none" therefore means that no recovery was reported, not that the tick was silent.
std::string reason_of(const StepEvent& event) {
    if (!event || !event->contains("reason"))
        return "none";
    return (*event)["reason"].get<std::string>();
}

// Farm Nuke's column of the chain over a bare object: a confirmed Nuke is set by the test.
class FarmNukeColumn final : public Automation, public RunChainObject {
public:
    FarmNukeColumn(std::shared_ptr<common::Clock> clock, std::shared_ptr<InputPort> port)
        : clock_(std::move(clock)), port_(std::move(port)) {
        // Runs after the members are built because it reads clock_. The call is virtual, but
        // within this constructor it resolves to this class's own reset_flow.
        reset_flow(clock_->now_mono());
    }

    std::string_view id() const override { return "farm_nuke"; }
    std::string_view description() const override { return ""; }
    bool enabled() const override { return true; }
    void set_enabled(bool) override {}
    json::Value settings_schema() override { return json::Value::array(); }
    void apply_settings(const json::Value&) override {}
    // The gate runs first and can end the tick before the phase is looked at. The first and
    // confirming phases then only write their state name, and the other phases go to the shared
    // run_chain_phase.
    StepEvent tick(const StepContext& context) override {
        // The time is read once, so the gate and the phase judge the same instant.
        const ChainStep step{context, clock_->now_mono()};
        GateResult gate = run_battle_frame_gate(*this, step);
        // proceed is asked rather than the event, because the gate can stop a tick without
        // reporting anything, as it does for a frame that is too old.
        if (!gate.proceed)
            return gate.event;
        if (flow_.phase == RunPhase::first || flow_.phase == RunPhase::confirming) {
            flow_.state = std::string(run_phase_name(flow_params(), flow_.phase));
            return std::nullopt;
        }
        return run_chain_phase(*this, step);
    }
    void reset() override { reset_flow(clock_->now_mono()); }
    json::Value status_snapshot() override { return json::Value::object(); }

    const RunFlowParams& flow_params() const override { return farm_nuke_flow_params; }
    std::string_view flow_automation() const override { return id(); }
    RunFlow& run_flow() override { return flow_; }
    InputPort& flow_port() override { return *port_; }
    double tap_interval_secs() const override { return 1.0; }
    double match_threshold() const override { return 0.9; }
    // effect_flag and chain_authorised both read nuke_confirmed, so a test opens or shuts this
    // column's chain with that one switch.
    bool effect_flag() const override { return nuke_confirmed; }
    bool results_rule_applies() const override { return true; }
    bool chain_authorised() const override { return nuke_confirmed; }
    common::Duration recovery_hold_off() const override { return 5s; }
    // The argument is ignored, so this column asks for recovering_screen after a recovery whatever
    // it is passed. The farm DemonMode differs: without a running flow it goes back to the first
    // phase.
    bool recovers_to_screen(bool) const override { return true; }
    // Replaces the whole flow, which drops the phase, the evidence, the awaited epoch and the
    // flow's start together. The time of the last input is carried over, so a reset does not cut
    // short the wait between two taps.
    void reset_flow(common::MonoTime now) override {
        const auto last_input_at = flow_.last_input_at;
        flow_ = RunFlow{};
        flow_.phase_since = now;
        flow_.last_input_at = last_input_at;
        flow_.state = "waiting_for_battle";
        // The confirmation belongs to one run, so it has to go with the flow. If it stayed, the
        // next run's chain would be authorised without a Nuke of its own.
        nuke_confirmed = false;
    }
    StepEvent end_cycle(common::MonoTime now) override {
        // The reset happens before the event is returned, so by the time the caller sees the cycle
        // the column is back in its first phase and unconfirmed.
        reset_flow(now);
        return json::Value{{"event", "cycle"}};
    }

    bool nuke_confirmed = false;
    RunFlow flow_;

private:
    std::shared_ptr<common::Clock> clock_;
    std::shared_ptr<InputPort> port_;
};

// The three objects share one clock and one port. A tap by one of them shows in port->calls for
// the others too, so tests clear the calls or count the earlier taps, while each object keeps its
// own flow and tap interval.
class RunChainTest : public ::testing::Test {
protected:
    RunChainTest() {
        demon.set_enabled(true);
        farm.set_enabled(true);
    }

    // Ticks at the clock's present time, whereas next moves the clock by its step first and then
    // ticks. That order lets a test compare a time stored by the tick with now_mono() straight
    // afterwards.
    StepEvent tick(Automation& automation, const Shot& shot = {}, bool dry_run = false) {
        return ticker.tick(automation, shot, dry_run);
    }
    StepEvent next(Automation& automation, common::Duration step, const Shot& shot = {},
                   bool dry_run = false) {
        return ticker.next(automation, step, shot, dry_run);
    }

    // A ready button seen twice: the activation tap, then the confirming phase.
    void activate(DemonMode& object) {
        // The first sighting only records evidence. The object has to be in its first phase with
        // no tap interval or recovery hold-off running, or the second sighting brings no tap.
        tick(object, test::on(test::demon_ready()));
        // ASSERT in a helper leaves only the helper. The calling test runs on after a failure
        // here, so look at the first failure reported.
        ASSERT_TRUE(next(object, 500ms, test::on(test::demon_ready())));
        ASSERT_EQ(object.flow().phase, RunPhase::confirming);
    }
    // The effect's marker twice: the effect is seen.
    void confirm(DemonMode& object) {
        // Needs activate() before it, since the marker is looked for as the outcome of that tap.
        // Two frames are given because a single one does not settle it.
        next(object, 500ms, test::on(test::demon_active()));
        next(object, 500ms, test::on(test::demon_active()));
        ASSERT_EQ(object.flow().phase, RunPhase::effect_running);
        ASSERT_TRUE(object.effect_observed());
    }
    // Three absent readings over 2 s: the farm object opens the chain.
    void end_effect(DemonMode& object) {
        // The readings fall at 0 s, 1 s and 2 s. The 500 ms before the first one does not count
        // towards the 2 s, because the absence has not been seen yet.
        next(object, 500ms, test::on(test::demon_absent()));
        next(object, 1s, test::on(test::demon_absent()));
        next(object, 1s, test::on(test::demon_absent()));
    }
    // farm_demon_mode in `phase` of a flow whose effect was seen.
    void into_chain(RunPhase phase) {
        // Plays a real activation and effect first, so the flag for the seen effect and the flow's
        // start are set by DemonMode itself. farm must be in its first phase, which is why tests
        // that come here again reset it or let it finish.
        activate(farm);
        confirm(farm);
        end_effect(farm);
        ASSERT_EQ(farm.flow().phase, RunPhase::opening_run_menu);
        // Jumps straight to the wanted phase. The change of phase also clears the evidence, so a
        // test starts there with no sighting counted.
        set_flow_phase(farm.run_flow(), phase, clock->now_mono());
        clock->advance(2s);  // the tap interval since the activation is over
    }
    // The Farm Nuke column confirming its Nuke, bound to the epoch of a tap.
    void column_confirming() {
        // Sets by hand what a real tap would leave behind: the confirmation, the phase and the
        // awaited epoch. As the epoch equals the port's present one, the flow counts as
        // undisturbed until foreign_input() moves the port on.
        nuke.nuke_confirmed = true;
        set_flow_phase(nuke.run_flow(), RunPhase::confirming, clock->now_mono());
        nuke.run_flow().awaited_epoch = port->epoch;
    }

    ChainStep step_of(const StepContext& context) { return ChainStep{context, clock->now_mono()}; }

    // clock and port have to stay above the ticker and the three objects. Members are built in the
    // order of declaration, and the initialisers below use both.
    std::shared_ptr<common::FakeClock> clock = std::make_shared<common::FakeClock>();
    std::shared_ptr<test::ScriptedInputPort> port = std::make_shared<test::ScriptedInputPort>();
    test::RunTicker ticker{clock, port};
    DemonMode demon{clock, port, false};
    DemonMode farm{clock, port, true};
    FarmNukeColumn nuke{clock, port};
};

// Each row shows one control twice to a new flow. A second box within the tolerance raises the
// count to 2, and one outside it, or under another label, starts again at 1.
TEST(ControlEvidence, CountsSightingsWithinTheNewBoxsTolerance) {
    struct Case {
        std::string what;
        common::Bounds first;
        std::string second_label;
        common::Bounds second;
        std::uint32_t count;
    };
    const common::Bounds big{100, 100, 90, 120};
    // One tolerance serves x, y, width and height. For the 45 x 60 box it is 45 / 15 = 3, so y may
    // move by 3 but not by 4, although 60 / 15 would have allowed 4.
    const std::vector<Case> cases = {
        // 30 / 15 = 2, raised to 3
        {"30 x 60 moved 3", {10, 10, 30, 60}, "a", {13, 10, 30, 60}, 2},
        {"30 x 60 moved 4", {10, 10, 30, 60}, "a", {14, 10, 30, 60}, 1},
        {"45 x 60 moved 3", {10, 10, 45, 60}, "a", {10, 13, 45, 60}, 2},
        {"45 x 60 moved 4", {10, 10, 45, 60}, "a", {10, 14, 45, 60}, 1},
        {"60 x 60 grown 4", {10, 10, 60, 60}, "a", {10, 10, 64, 60}, 2},
        {"60 x 60 grown 5", {10, 10, 60, 60}, "a", {10, 10, 65, 60}, 1},
        {"90 x 120 moved 6", big, "a", {106, 100, 90, 120}, 2},
        {"90 x 120 moved 7", big, "a", {107, 100, 90, 120}, 1},
        {"90 x 120 taller by 6", big, "a", {100, 100, 90, 126}, 2},
        {"90 x 120 moved up 7", big, "a", {100, 93, 90, 120}, 1},
        {"another label", big, "b", big, 1},
        // 86 / 15 = 5: the recorded box's 6 would have kept it
        {"the new box's tolerance", big, "a", {106, 100, 86, 120}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunFlow flow;
        EXPECT_FALSE(track_control_evidence(flow, "a", c.first));
        // The return value tells whether the control is stable, which starts with the second
        // matching sighting.
        EXPECT_EQ(track_control_evidence(flow, c.second_label, c.second), c.count > 1);
        ASSERT_TRUE(flow.evidence);
        // The record takes the newest box even when the sighting matched, so a slow drift is
        // followed: a box seen at 100 and then at 106 is recorded at 106, and the next is measured
        // from there.
        EXPECT_EQ(*flow.evidence, (ControlEvidence{c.second_label, c.second.x, c.second.y,
                                                   c.second.width, c.second.height, c.count}));
    }
    RunFlow flow;
    for (std::uint32_t i = 1; i <= 3; ++i)
        track_control_evidence(flow, "a", big);
    // Further matches go on counting past the two that a tap needs.
    EXPECT_EQ(flow.evidence->count, 3u);
    // A change of phase forgets the sightings, so a control seen in one phase cannot count towards
    // a tap in the next.
    set_flow_phase(flow, RunPhase::exiting_battle, common::MonoTime{});
    EXPECT_FALSE(flow.evidence);
    EXPECT_FALSE(track_control_evidence(flow, "a", big));
}

// Five intervals and 15 s overtake the fixed 45 s once the interval is above 6 s. An interval of 1
// s gives 20 s, so 45 s holds; 10 s gives 65 s and 30 s gives 165 s. Each limit is tested 1 ms
// before and exactly on it, where the flow has already timed out.
TEST(FlowTimeOut, TheLargerOf45sAndFiveIntervalsAnd15s) {
    struct Case {
        double interval;
        common::Duration at;
        bool timed_out;
    };
    const std::vector<Case> cases = {
        {1, 44999ms, false}, {1, 45s, true},        {10, 64999ms, false},
        {10, 65s, true},     {30, 164999ms, false}, {30, 165s, true},
    };
    const common::MonoTime start{1000s};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.interval << " at " << c.at.count());
        EXPECT_EQ(flow_timed_out(c.interval, start, start + c.at), c.timed_out);
    }
}

// Whether a frame was used is read from two traces: a used one keeps the earlier sighting, and an
// unused one drops it and starts the clock of the missing screen.
TEST_F(RunChainTest, AFreshFrameIsAtMostTwoSecondsOldAndOfTheCurrentEpoch) {
    struct Case {
        std::string what;
        std::function<void(Shot&)> change;
        std::string state;
    };
    // The limit includes 2.000 s itself. The last row is a fresh frame without a run screen: it
    // reports another state, yet counts as unused like the stale ones.
    const std::vector<Case> cases = {
        {"2.000 s old", [](Shot& s) { s.age = 2000ms; }, "waiting_for_demon_mode"},
        {"2.001 s old", [](Shot& s) { s.age = 2001ms; }, "waiting_for_fresh_screen"},
        {"another epoch", [](Shot& s) { s.epoch = 99; }, "waiting_for_fresh_screen"},
        {"background", [](Shot& s) { s.visibility = game_state::AppVisibility::background; },
         "waiting_for_fresh_screen"},
        {"no run screen", [](Shot& s) { s.run.reset(); }, "waiting_for_battle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new object for each row, because the evidence and the missing-screen time left by one
        // row would change the outcome of the next.
        DemonMode fresh(clock, port, false);
        fresh.set_enabled(true);
        tick(fresh, test::on(test::demon_ready()));
        ASSERT_TRUE(fresh.flow().evidence);
        // Below the threshold: a used frame leaves the first sighting as it was.
        Shot shot = test::on(test::demon_ready(0.93));
        c.change(shot);
        EXPECT_FALSE(next(fresh, 100ms, shot));
        EXPECT_EQ(fresh.flow().state, c.state);
        const bool used = c.state == "waiting_for_demon_mode";
        EXPECT_EQ(fresh.flow().evidence.has_value(), used);
        // screen_missing_since is what the 8-second rule counts from, so each kind of unusable
        // frame has to start it.
        EXPECT_EQ(fresh.flow().screen_missing_since.has_value(), !used);
    }
}

// Time passing is not enough for a second sighting. If the same capture counted twice, one picture
// could trigger a tap on a control that was never shown to be stable.
TEST_F(RunChainTest, TheSameSnapshotFrameIsSteppedOnce) {
    tick(demon, test::on(test::demon_ready()));
    Shot again = test::on(test::demon_ready());
    again.same_frame = true;
    EXPECT_FALSE(next(demon, 500ms, again));
    EXPECT_TRUE(port->calls.empty());
    EXPECT_EQ(demon.flow().evidence->count, 1u);
    // A new capture of the same button is the second sighting, so the tap comes now, with the
    // first one still on record.
    EXPECT_TRUE(next(demon, 100ms, test::on(test::demon_ready())));
    EXPECT_EQ(port->calls.size(), 1u);
}

TEST_F(RunChainTest, AnotherFrameSizeAbandonsTheFlow) {
    struct Case {
        Automation* object;
        std::string reason;
    };
    // Both columns abandon the flow for the same cause but word it differently, so each is checked
    // with its own text.
    const std::vector<Case> cases = {
        {&demon, "Screen geometry changed; reacquiring Demon Mode and battle controls"},
        {&nuke, "Screen geometry changed; reacquiring current run controls"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // The first tick gives the flow its frame size. Without it there would be nothing for the
        // wider frame to differ from.
        tick(*c.object);
        Shot wider;
        // Only the width changes, and by two pixels, so a difference in one dimension is enough.
        wider.width = test::run_width + 2;
        const StepEvent event = next(*c.object, 100ms, wider);
        EXPECT_EQ(reason_of(event), c.reason);
        // The flow starts again from the new size.
        EXPECT_FALSE(next(*c.object, 100ms, wider));
    }
}

// Each row records wave 50 and then shows another number. A lower wave means another run and is a
// recovery when an effect or a flow would be carried over wrongly; otherwise the new number is
// simply taken.
TEST_F(RunChainTest, TheWaveCheckSeesAnotherRunOnlyWhileSomethingIsAtStake) {
    struct Case {
        std::string what;
        std::optional<RunPhase> phase;  // none: the first phase without an effect
        common::Duration age;
        std::int64_t wave;
        std::string reason;
        std::int64_t run_wave;  // after the tick, when no recovery
    };
    const std::string lower =
        "A different run was observed; previous Demon Mode evidence was discarded";
    // A wave reading counts up to an age of 6 s. At 6.5 s the lower 40 is ignored and 50 stays. In
    // confirming_new_run a lower wave is just what a restart brings, so it replaces the old one,
    // and a higher wave is the same run going on.
    const std::vector<Case> cases = {
        {"lower, 6 s old, confirming", RunPhase::confirming, 6s, 40, lower, 0},
        {"lower, 6.5 s old, confirming", RunPhase::confirming, 6500ms, 40, "none", 50},
        {"lower, confirming_new_run", RunPhase::confirming_new_run, 6s, 40, "none", 40},
        {"lower, the first phase", std::nullopt, 1s, 40, "none", 40},
        {"higher, confirming", RunPhase::confirming, 1s, 60, "none", 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DemonMode fresh(clock, port, false);
        fresh.set_enabled(true);
        Shot shot;
        shot.wave = 50;
        tick(fresh, shot);
        // Stops here when the first wave was not stored, since the comparison below would then
        // prove nothing.
        ASSERT_EQ(fresh.flow().run_wave, std::optional<std::int64_t>(50));
        if (c.phase)
            set_flow_phase(fresh.run_flow(), *c.phase, clock->now_mono());
        shot.wave = c.wave;
        shot.wave_age = c.age;
        const StepEvent event = next(fresh, 100ms, shot);
        EXPECT_EQ(reason_of(event), c.reason);
        // Rows that end in a recovery do not compare the wave; their run_wave is not read.
        if (c.reason == "none") {
            EXPECT_EQ(fresh.flow().run_wave, std::optional<std::int64_t>(c.run_wave));
        }
    }
}

TEST_F(RunChainTest, AnotherInputEndsABoundFlow) {
    const std::string demon_input =
        "Other input interrupted the Demon Mode flow; reacquiring current screen";
    const std::string nuke_input = "Other input interrupted Farm Nuke; reacquiring current screen";
    // Confirming: the recovery.
    activate(demon);
    // Moves the port's epoch away from the one the activation tap left awaited, which is how the
    // flow learns that someone else touched the screen.
    port->foreign_input();
    EXPECT_EQ(reason_of(next(demon, 500ms, test::on(test::demon_absent()))), demon_input);
    EXPECT_EQ(demon.flow().note, demon_input);
    // The awaited epoch is let go with the recovery, so the same input is not reported again on
    // the following ticks.
    EXPECT_FALSE(demon.flow().awaited_epoch);

    // The first phase without a flow: the epoch is let go, nothing else.
    DemonMode idle(clock, port, false);
    idle.set_enabled(true);
    tick(idle, test::on(test::demon_ready()));
    // No tap was made here, so the epoch is bound by hand. The object is still in its first phase
    // with nothing to lose, and the mismatch clears the epoch without a recovery.
    idle.run_flow().awaited_epoch = port->epoch;
    port->foreign_input();
    EXPECT_FALSE(next(idle, 100ms, test::on(test::demon_absent())));
    EXPECT_FALSE(idle.flow().awaited_epoch);
    EXPECT_EQ(idle.flow().phase, RunPhase::first);
    EXPECT_EQ(idle.flow().state, "waiting_for_demon_mode");

    // Farm Nuke's column: outside the first phase and recovering_screen.
    struct Case {
        RunPhase phase;
        std::string reason;
    };
    // In the first phase and in recovering_screen there is no step to interrupt, so no reason is
    // given. In confirming and exiting_battle the result of a tap is being waited for, and a
    // foreign input makes it unreliable.
    for (const Case& c : std::vector<Case>{{RunPhase::first, "none"},
                                           {RunPhase::recovering_screen, "none"},
                                           {RunPhase::confirming, nuke_input},
                                           {RunPhase::exiting_battle, nuke_input}}) {
        SCOPED_TRACE(static_cast<int>(c.phase));
        FarmNukeColumn column(clock, port);
        tick(column);
        set_flow_phase(column.run_flow(), c.phase, clock->now_mono());
        column.run_flow().awaited_epoch = port->epoch;
        port->foreign_input();
        EXPECT_EQ(reason_of(next(column, 100ms)), c.reason);
        // Checked for the quiet rows as well: the old epoch is dropped whether or not a recovery
        // is reported.
        EXPECT_FALSE(column.flow_.awaited_epoch);
    }
}

// Both causes hold at once, so the reason shows which check comes first: DemonMode looks at the
// wave before the input, Farm Nuke's column at the input before the wave. Swapping the checks in
// the shared gate changes one of these texts.
TEST_F(RunChainTest, WithALowerWaveAndAnotherEpochEachColumnReportsItsFirstCheck) {
    Shot shot;
    shot.wave = 50;
    activate(demon);
    // Wave 50 has to be on record in both objects before it falls to 40, or the fall could not be
    // noticed.
    next(demon, 100ms, shot);
    tick(nuke, shot);
    column_confirming();
    port->foreign_input();
    shot.wave = 40;
    EXPECT_EQ(reason_of(next(demon, 100ms, shot)),
              "A different run was observed; previous Demon Mode evidence was discarded");
    EXPECT_EQ(reason_of(tick(nuke, shot)),
              "Other input interrupted Farm Nuke; reacquiring current screen");
}

TEST_F(RunChainTest, TheFlowTimesOutInAnyPhase) {
    into_chain(RunPhase::opening_run_menu);
    const common::MonoTime started = *farm.flow().flow_started_at;
    // A battle without a menu button: opening_run_menu waits.
    game_state::RunScreen stuck = test::demon_absent();
    // Without the menu button there is nothing to tap, so the flow stays in its phase until the
    // clock ends it.
    stuck.menu.reset();
    StepEvent event;
    // The bound of 60 s makes a time-out that does not come fail the checks below rather than loop
    // for ever.
    while (!event && clock->now_mono() - started < 60s)
        event = next(farm, 500ms, test::on(stuck));
    // The ticks are 500 ms apart and the helper's steps are multiples of that, so one tick falls
    // exactly on 45 s. A limit that left out 45 s itself would show up here as 45.5 s.
    EXPECT_EQ(clock->now_mono() - started, 45s);
    EXPECT_EQ(reason_of(event),
              "Restart flow timed out; released navigation and will recheck current screen");
    EXPECT_EQ(farm.flow().phase, RunPhase::recovering_screen);
}

// The missing screen matters only when something is held: a pending activation, a seen effect or a
// running flow. With none of them the same 8 s pass without a report.
TEST_F(RunChainTest, TheEightSecondRuleReleasesOnlyWhatIsHeld) {
    struct Case {
        std::string what;
        std::function<void(DemonMode&)> setup;
        bool farm;
        bool recovers;
    };
    const std::vector<Case> cases = {
        {"the first phase", [](DemonMode&) {}, false, false},
        {"confirming", [this](DemonMode& d) { activate(d); }, false, true},
        {"the effect seen",
         [this](DemonMode& d) {
             activate(d);
             confirm(d);
         },
         false, true},
        {"a flow", [this](DemonMode&) { into_chain(RunPhase::exiting_battle); }, true, true},
    };
    const std::string missing =
        "Battle screen unavailable; released input ownership and will reacquire";
    // The screen can go missing in two ways, by frames that are too old and by a lost capture that
    // brings no frame at all. Both run through the same rows and must count the time alike.
    for (const bool capture_lost : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what + (capture_lost ? " (capture lost)" : " (stale frames)"));
            DemonMode fresh(clock, port, c.farm);
            fresh.set_enabled(true);
            // into_chain works on the fixture's farm and ignores its argument, so the row with a
            // flow has to look at farm and not at the fresh object.
            DemonMode& object = c.farm ? farm : fresh;
            // The flow row runs once for each way of losing the screen, and its helper needs farm
            // back in the first phase the second time.
            farm.reset();
            c.setup(object);
            Shot stale;
            // 3 s is over the 2 s that a frame may be old, so the gate refuses it.
            stale.age = 3s;
            const auto missing_tick = [&](common::Duration step) {
                clock->advance(step);
                return capture_lost ? object.on_capture_lost(ticker.serial, false)
                                    : tick(object, stale);
            };
            // This first miss starts the count. The next comes at 7.9 s, still too early, and the
            // last at 7.9 + 0.1 = 8.0 s, where the rule already applies.
            EXPECT_FALSE(missing_tick(0s));
            EXPECT_FALSE(missing_tick(7900ms));
            const StepEvent event = missing_tick(100ms);
            EXPECT_EQ(reason_of(event), c.recovers ? missing : "none");
            // Sightings are dropped even where no recovery is reported, so a control seen before
            // the gap does not count after it.
            EXPECT_FALSE(object.flow().evidence);
        }
    }
}

TEST_F(RunChainTest, TheResultsRuleJumpsToRestartingRun) {
    // farm_demon_mode during exiting_battle: the jump, the flow restarted now.
    into_chain(RunPhase::exiting_battle);
    // The jump itself reports nothing. The results screen shows that the run is over, so the steps
    // left for leaving the battle are skipped.
    EXPECT_FALSE(next(farm, 500ms, test::on(test::results_screen())));
    EXPECT_EQ(farm.flow().phase, RunPhase::restarting_run);
    // Starting the flow anew gives the restart the full time-out, however long the chain had been
    // running before.
    EXPECT_EQ(farm.flow().flow_started_at, clock->now_mono());
    EXPECT_EQ(farm.flow().state, "restarting_run");

    // A dry run jumps without restarting the flow's clock.
    farm.reset();
    // Needed again with the reset above it, because the first part left farm in restarting_run.
    into_chain(RunPhase::exiting_battle);
    const auto started = farm.flow().flow_started_at;
    next(farm, 500ms, test::on(test::results_screen()), true);
    EXPECT_EQ(farm.flow().phase, RunPhase::restarting_run);
    EXPECT_EQ(farm.flow().flow_started_at, started);

    // demon_mode never jumps.
    tick(demon, test::on(test::results_screen()));
    EXPECT_EQ(demon.flow().phase, RunPhase::first);

    // Farm Nuke's column sets the start only when unset.
    tick(nuke, test::on(test::results_screen()));
    EXPECT_EQ(nuke.flow_.phase, RunPhase::restarting_run);
    // The column had no flow running, so the rule supplies a start. The second part below gives it
    // one 3 s old, which has to survive, unlike in farm_demon_mode.
    EXPECT_EQ(nuke.flow_.flow_started_at, clock->now_mono());
    const common::MonoTime earlier = clock->now_mono() - 3s;
    nuke.flow_.flow_started_at = earlier;
    set_flow_phase(nuke.flow_, RunPhase::exiting_battle, clock->now_mono());
    next(nuke, 100ms, test::on(test::results_screen()));
    EXPECT_EQ(nuke.flow_.phase, RunPhase::restarting_run);
    EXPECT_EQ(nuke.flow_.flow_started_at, earlier);
}

// tap_run_control called directly on a frame whose flow size is set.
class TapTest : public RunChainTest {
protected:
    // No tick runs in these tests, so the frame size that a tick would have recorded is put into
    // the flows by hand. A tap without it is refused.
    TapTest() {
        frame = test::make_test_frame(spec());
        state = test::full_snapshot(frame->captured_at);
        demon.run_flow().frame_size = FrameSize{test::run_width, test::run_height};
        nuke.run_flow().frame_size = FrameSize{test::run_width, test::run_height};
    }
    test::TestFrameSpec spec() {
        test::TestFrameSpec s;
        // Differs from the epochs that the tests give to the port and its reply, so an epoch taken
        // from the wrong place shows.
        s.input_epoch = 5;
        s.captured_at = clock->now_mono();
        return s;
    }
    // Goes round the gate, so the one frame may be handed in again and still counts as another
    // sighting. The same action name is used for both columns, and it is also the label under
    // which the evidence is kept.
    StepEvent tap(RunChainObject& object, const common::Target& target, bool dry_run = false) {
        const StepContext context{*frame, state, ticker.serial, dry_run};
        return tap_run_control(object, "activate_demon_mode", target, RunPhase::confirming,
                               step_of(context));
    }
    // The second sighting's tap.
    StepEvent tapped(RunChainObject& object, const common::Target& target = test::demon_button,
                     bool dry_run = false) {
        // Expects no earlier sighting of this control; with one on record the first call would
        // already tap.
        EXPECT_FALSE(tap(object, target, dry_run));
        return tap(object, target, dry_run);
    }

    std::shared_ptr<const Frame> frame;
    game_state::GameState state;
};

TEST_F(TapTest, TheSecondStableSightingTapsTheCentreWithTheFramesEpoch) {
    EXPECT_FALSE(tap(demon, test::demon_button));
    EXPECT_TRUE(port->calls.empty());
    // Three epochs are in play: 5 from the frame, 7 at the port and 8 in the reply. The request
    // must carry 5, so that the port can tell the picture is out of date, and the flow must then
    // await 8.
    port->epoch = 7;
    port->reply(parsed(R"({"ok":true,"error":null,"screen_epoch":8})"));
    const StepEvent event = tap(demon, test::demon_button);
    EXPECT_EQ(text_of(event),
              R"({"action":"activate_demon_mode","automation":"demon_mode","dry_run":false,)"
              R"("error":null,"event":"demon_mode_action","ok":true})");
    ASSERT_EQ(port->calls.size(), 1u);
    // The centre of the 90 x 120 box at (60, 1000) is x = 60 + 90 / 2 = 105 and y = 1000 + 120 / 2
    // = 1060.
    EXPECT_EQ(std::get<adb::Tap>(port->calls[0].action), (adb::Tap{60 + 45, 1000 + 60}));
    EXPECT_EQ(port->calls[0].epoch, 5u);
    EXPECT_EQ(port->calls[0].serial, "SIM123");
    EXPECT_FALSE(port->calls[0].dry_run);
    EXPECT_EQ(demon.flow().awaited_epoch, std::optional<std::uint64_t>(8));
    EXPECT_EQ(demon.flow().phase, RunPhase::confirming);
    EXPECT_EQ(demon.flow().last_input_at, clock->now_mono());
    // The sightings are used up by the tap, so another tap needs two new ones.
    EXPECT_FALSE(demon.flow().evidence);
    EXPECT_EQ(demon.flow().note, "");

    // 0.9 s after it at an interval of 1 s nothing happens, not even a sighting.
    clock->advance(900ms);
    // Starts from no evidence, so a sighting counted during the wait would be seen below.
    demon.run_flow().evidence.reset();
    EXPECT_FALSE(tap(demon, test::demon_button));
    EXPECT_FALSE(tap(demon, test::demon_button));
    EXPECT_FALSE(demon.flow().evidence);
    // Now exactly 1 s has passed and the interval is over. The sightings tried during the wait did
    // not count, so it takes two more calls to tap.
    clock->advance(100ms);
    EXPECT_TRUE(tapped(demon));
    EXPECT_EQ(port->calls.size(), 2u);
}

TEST_F(TapTest, BoxesOutsideTheFrame) {
    const std::string invalid = "Current control bounds are invalid; waiting for a new capture";
    struct Case {
        std::string what;
        common::Target target;
        bool without_size;
    };
    // The box is 90 x 120 by default, so x = run_width - 89 ends one pixel past the right edge and
    // y = run_height - 119 one pixel past the bottom.
    const std::vector<Case> cases = {
        {"x -1", test::control_at(-1, 1000), false},
        {"y -1", test::control_at(60, -1), false},
        {"width 0", test::control_at(60, 1000, 0, 120), false},
        {"past the right edge", test::control_at(test::run_width - 89, 1000), false},
        {"past the bottom", test::control_at(60, test::run_height - 119), false},
        {"no frame size", test::demon_button, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DemonMode object(clock, port, false);
        FarmNukeColumn column(clock, port);
        if (!c.without_size) {
            object.run_flow().frame_size = FrameSize{test::run_width, test::run_height};
            column.run_flow().frame_size = FrameSize{test::run_width, test::run_height};
        }
        // Records the first sighting by hand under the same label, so the single tap call that
        // follows is the second one and gets as far as the check of the bounds.
        track_control_evidence(object.run_flow(), "activate_demon_mode", c.target.bounds);
        EXPECT_EQ(reason_of(tap(object, c.target)), invalid);
        EXPECT_EQ(object.flow().note, invalid);
        track_control_evidence(column.run_flow(), "activate_demon_mode", c.target.bounds);
        // Farm Nuke's column treats the same bad box quietly: it drops the sightings and reports
        // nothing, where Demon Mode enters its recovery.
        EXPECT_FALSE(tap(column, c.target));
        EXPECT_FALSE(column.flow_.evidence);
    }
    // On the edges it is inside.
    EXPECT_TRUE(tapped(demon, test::control_at(test::run_width - 90, test::run_height - 120)));
    // The port is shared by the objects of the rows above, so a count of 1 also shows that none of
    // the bad boxes was tapped.
    EXPECT_TRUE(port->calls.size() == 1u);
}

TEST_F(TapTest, FarmNukeTapsOnlyAtItsThreshold) {
    common::Target weak = test::demon_button;
    weak.confidence = 0.899;
    // With one sighting already on record, the confidence is the one thing left that can hold this
    // tap back.
    track_control_evidence(nuke.run_flow(), "activate_demon_mode", weak.bounds);
    EXPECT_FALSE(tap(nuke, weak));
    // The weak reading also wipes the earlier sighting, so the column must see the control twice
    // again.
    EXPECT_FALSE(nuke.flow_.evidence);
    EXPECT_FALSE(tap(demon, weak));
    EXPECT_TRUE(tap(demon, weak));  // no threshold in the tap of Demon Mode
    weak.confidence = 0.9;
    // A confidence equal to the threshold of 0.9 is enough. The clock has not moved since Demon
    // Mode's tap, but that tap does not delay this one, as each flow keeps its own last input.
    EXPECT_TRUE(tapped(nuke, weak));
}

TEST_F(TapTest, ADryRunReportsEveryStableFrameAndNeverAdvances) {
    const std::string dry =
        R"({"action":"activate_demon_mode","automation":"demon_mode","dry_run":true,)"
        R"("event":"demon_mode_action","ok":true})";
    EXPECT_EQ(text_of(tapped(demon, test::demon_button, true)), dry);
    // The report leaves the evidence in place, so the very next stable frame reports again without
    // two new sightings.
    EXPECT_EQ(text_of(tap(demon, test::demon_button, true)), dry);
    EXPECT_EQ(demon.flow().state, "dry_run");
    EXPECT_EQ(demon.flow().phase, RunPhase::first);
    // With no input time stored, a dry run does not start the tap interval either.
    EXPECT_FALSE(demon.flow().last_input_at);
    EXPECT_TRUE(port->calls.empty());
}

TEST_F(TapTest, RepliesWithoutAnEpochAreNotDispatched) {
    // The epoch must be a whole number that is not negative. One that is missing, -1, the text "8"
    // or the floating 8.0 is no proof that the tap went out.
    const std::vector<std::string> replies = {
        R"({"ok":false,"error":"Screen changed after capture or a manual gesture is active"})",
        R"({"ok":false,"error":"Input failed","screen_epoch":-1})",
        R"({"ok":false,"error":"Input failed","screen_epoch":"8"})",
        R"({"ok":false,"error":"Input failed","screen_epoch":8.0})",
    };
    for (const std::string& reply : replies) {
        SCOPED_TRACE(reply);
        // A new object for each reply, because the recovery entered by the last one would hold the
        // next one off.
        DemonMode object(clock, port, false);
        object.run_flow().frame_size = FrameSize{test::run_width, test::run_height};
        port->reply(parsed(reply));
        const StepEvent event = tapped(object);
        EXPECT_EQ(text_of(event),
                  R"({"automation":"demon_mode","event":"demon_mode_recovery",)"
                  R"("reason":"Input was not dispatched; waiting for a fresh battle screen"})");
        EXPECT_EQ(object.flow().phase, RunPhase::first);
        EXPECT_FALSE(object.flow().awaited_epoch);
        // A tap that was not sent must not start the interval, or the next attempt would wait for
        // nothing.
        EXPECT_FALSE(object.flow().last_input_at);
    }
}

// An epoch in the reply shows that the tap went out, whatever ok says. The flow therefore moves on
// and checks the screen, since tapping again could press the control twice.
TEST_F(TapTest, ASentTapWithAFailedReplyStillAdvancesWithANote) {
    struct Case {
        std::string reply;
        RunChainObject* object;
        std::string note;
        std::string ok_and_error;
    };
    // Demon Mode notes the error when it is a text and uses a general note for an object or a
    // missing error. Farm Nuke's column uses its general note even for a text. The event carries
    // the error as it came, or null without one.
    const std::vector<Case> cases = {
        {R"({"ok":false,"error":"Input failed: x","screen_epoch":9})", &demon, "Input failed: x",
         R"("error":"Input failed: x")"},
        {R"({"ok":false,"error":{"code":"x"},"screen_epoch":9})", &demon,
         "Input reply uncertain; checking fresh pixels", R"("error":{"code":"x"})"},
        {R"({"screen_epoch":9})", &demon, "Input reply uncertain; checking fresh pixels",
         R"("error":null)"},
        {R"({"ok":false,"error":"Input failed: x","screen_epoch":9})", &nuke,
         "Input reply uncertain; checking the current screen before continuing",
         R"("error":"Input failed: x")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        RunFlow& flow = c.object->run_flow();
        // The clock stands still and several rows share demon, so the last tap's time has to go or
        // the interval would block the next row.
        flow.last_input_at.reset();
        // Puts the phase back and, with it, clears the evidence, so tapped() starts from no
        // sighting.
        set_flow_phase(flow, RunPhase::first, clock->now_mono());
        port->reply(parsed(c.reply));
        const StepEvent event = tapped(*c.object);
        ASSERT_TRUE(event);
        EXPECT_NE(text_of(event).find(c.ok_and_error), std::string::npos) << text_of(event);
        EXPECT_EQ(flow.note, c.note);
        EXPECT_EQ(flow.phase, RunPhase::confirming);
        EXPECT_EQ(flow.awaited_epoch, std::optional<std::uint64_t>(9));
    }
}

TEST_F(RunChainTest, TheRecoveryEntryReportsOnceAndHoldsOff) {
    const StepEvent event = enter_demon_mode_recovery(demon, "why");
    EXPECT_EQ(text_of(event),
              R"({"automation":"demon_mode","event":"demon_mode_recovery","reason":"why"})");
    EXPECT_EQ(demon.flow().note, "why");
    EXPECT_EQ(demon.flow().state, "recovering_screen");
    // The hold-off is counted from the entry: no new activation is made during these 5 s.
    EXPECT_EQ(demon.flow().recovery_until, clock->now_mono() + 5s);
    EXPECT_EQ(demon.flow().phase, RunPhase::first);

    // farm_demon_mode: to recovering_screen only from a running flow.
    activate(farm);
    enter_demon_mode_recovery(farm, "why");
    // The activation had been tapped but its effect not seen, so there is no chain to tidy up
    // after and the object goes back to its first phase.
    EXPECT_EQ(farm.flow().phase, RunPhase::first);
    EXPECT_FALSE(farm.activation_pending());
    clock->advance(5s);  // the hold-off
    // Only now is a flow running. The recovery has to deal with whatever menu or dialog the chain
    // left open, so it goes to recovering_screen.
    into_chain(RunPhase::surrendering_run);
    const StepEvent farmed = enter_demon_mode_recovery(farm, "why");
    EXPECT_EQ((*farmed)["automation"], "farm_demon_mode");
    EXPECT_EQ(farm.flow().phase, RunPhase::recovering_screen);
    EXPECT_FALSE(farm.flow().flow_started_at);
    // The effect is forgotten with the flow, so the old one cannot authorise another exit after
    // the recovery.
    EXPECT_FALSE(farm.effect_observed());
    EXPECT_EQ(farm.flow().state, "recovering_screen");
}

// One chain phase of farm_demon_mode on one screen: the tick twice, the second 0.5 s later.
struct ChainCase {
    std::string what;
    RunPhase phase;
    bool effect;  // the effect was seen in this cycle
    game_state::RunScreen screen;
    std::string reason;          // of a recovery; "none" otherwise
    std::string tap;             // the action tapped on the second tick; empty for none
    // Compared only for rows without a recovery; the others are checked against recovering_screen
    // in the loop.
    std::optional<RunPhase> to;  // the phase after
};

TEST_F(RunChainTest, TheChainPhasesOfFarmDemonMode) {
    game_state::RunScreen menu_without_target = test::menu_opened();
    // The menu still shows as open but its button was not found, so there is nothing to tap and
    // the recovery has to wait.
    menu_without_target.menu.reset();
    // The first three rows show that leaving a run needs an effect seen in this cycle. Further
    // down, a phase whose result is already on the screen moves on without a tap, and one whose
    // control does not show stays where it is.
    const std::vector<ChainCase> cases = {
        {"opening without the effect", RunPhase::opening_run_menu, false, test::demon_absent(),
         "No current Demon Mode effect authorizes a restart", "", RunPhase::first},
        {"exiting without the effect", RunPhase::exiting_battle, false, test::menu_opened(),
         "No current Demon Mode effect authorizes an exit", "", RunPhase::first},
        {"surrendering without the effect", RunPhase::surrendering_run, false, test::exit_dialog(),
         "No current Demon Mode effect authorizes surrender", "", RunPhase::first},
        {"opening: the effect is back", RunPhase::opening_run_menu, true, test::demon_active(),
         "none", "", RunPhase::effect_running},
        {"opening: the menu is open", RunPhase::opening_run_menu, true, test::menu_opened(), "none",
         "", RunPhase::exiting_battle},
        {"opening: the menu button", RunPhase::opening_run_menu, true, test::demon_absent(), "none",
         "open_menu", RunPhase::exiting_battle},
        {"exiting: the surrender shows", RunPhase::exiting_battle, true, test::exit_dialog(),
         "none", "", RunPhase::surrendering_run},
        {"exiting: the exit button", RunPhase::exiting_battle, true, test::menu_opened(), "none",
         "exit_battle", RunPhase::surrendering_run},
        {"exiting: the menu closed", RunPhase::exiting_battle, true, test::demon_absent(), "none",
         "", RunPhase::exiting_battle},
        {"surrendering: the dialog", RunPhase::surrendering_run, true, test::exit_dialog(), "none",
         "surrender", RunPhase::restarting_run},
        {"surrendering: the battle", RunPhase::surrendering_run, true, test::menu_opened(), "none",
         "", RunPhase::surrendering_run},
        {"restarting: the results", RunPhase::restarting_run, true, test::results_screen(), "none",
         "restart", RunPhase::confirming_new_run},
        {"restarting: no results", RunPhase::restarting_run, true, test::demon_absent(), "none", "",
         RunPhase::restarting_run},
        {"recovering: the exit dialog", RunPhase::recovering_screen, true, test::exit_dialog(),
         "none", "cancel_exit", RunPhase::recovering_screen},
        {"recovering: the menu open", RunPhase::recovering_screen, true, test::menu_opened(),
         "none", "close_menu", RunPhase::recovering_screen},
        {"recovering: the menu open without its button", RunPhase::recovering_screen, true,
         menu_without_target, "none", "", RunPhase::recovering_screen},
        {"recovering: the menu closed", RunPhase::recovering_screen, true, test::demon_absent(),
         "none", "", RunPhase::first},
        {"recovering: no battle", RunPhase::recovering_screen, true, game_state::RunScreen{},
         "none", "", RunPhase::recovering_screen},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Brings farm back to the first phase, from which into_chain plays its activation.
        farm.reset();
        port->calls.clear();
        if (c.effect) {
            into_chain(c.phase);
        } else {
            tick(farm);
            set_flow_phase(farm.run_flow(), c.phase, clock->now_mono());
            // Set by hand so that a flow is running although no effect was seen. Without it the
            // recovery would end in the first phase instead of recovering_screen.
            farm.run_flow().flow_started_at = clock->now_mono();
        }
        // into_chain makes a real activation tap, which must not be counted as a tap of the phase
        // under test.
        port->calls.clear();
        const StepEvent first = next(farm, 500ms, test::on(c.screen));
        if (c.reason != "none") {
            EXPECT_EQ(reason_of(first), c.reason);
            EXPECT_EQ(farm.flow().phase, RunPhase::recovering_screen);
            continue;
        }
        StepEvent second;
        // If the first tick already changed the phase, a second one would run the next phase on
        // the same screen and blur what this row checks.
        if (farm.flow().phase == c.phase)
            second = next(farm, 500ms, test::on(c.screen));
        EXPECT_EQ(farm.flow().phase, *c.to);
        if (c.tap.empty()) {
            EXPECT_TRUE(port->calls.empty());
            EXPECT_FALSE(first || second) << text_of(first) << text_of(second);
        } else {
            EXPECT_FALSE(first);
            ASSERT_TRUE(second);
            EXPECT_EQ((*second)["action"], c.tap);
            EXPECT_EQ((*second)["automation"], "farm_demon_mode");
            // One tap and no more: two frames of a control make a single input.
            ASSERT_EQ(port->calls.size(), 1u);
        }
    }
}

TEST_F(RunChainTest, TheNewRunsButtonReadyTwiceEndsTheCycle) {
    into_chain(RunPhase::confirming_new_run);
    // The new run may not show its button at once. Such a frame neither ends the cycle nor counts
    // as a sighting.
    EXPECT_FALSE(next(farm, 500ms, test::on(test::demon_absent())));
    EXPECT_FALSE(next(farm, 500ms, test::on(test::demon_ready())));
    const StepEvent event = next(farm, 500ms, test::on(test::demon_ready()));
    EXPECT_EQ(
        text_of(event),
        R"({"automation":"farm_demon_mode","cycles":1,"event":"demon_mode_cycle_confirmed"})");
    // The cycle counts because its effect was seen; the restarted run below reaches the same point
    // without one and stays at 0.
    EXPECT_EQ(farm.cycles(), 1u);
    EXPECT_EQ(farm.flow().phase, RunPhase::first);
    EXPECT_FALSE(farm.flow().flow_started_at);
    EXPECT_FALSE(farm.effect_observed());
    EXPECT_TRUE(port->calls.size() == 1u);  // the activation alone

    // A run that ended by itself: restarted, not counted.
    DemonMode fresh(clock, port, true);
    fresh.set_enabled(true);
    tick(fresh, test::on(test::results_screen()));
    // The jump to restarting_run and the first sighting of the button fall into the same tick, so
    // the second results frame already taps.
    EXPECT_TRUE(next(fresh, 500ms, test::on(test::results_screen())));
    EXPECT_EQ(fresh.flow().phase, RunPhase::confirming_new_run);
    next(fresh, 500ms, test::on(test::demon_ready()));
    EXPECT_FALSE(next(fresh, 500ms, test::on(test::demon_ready())));
    EXPECT_EQ(fresh.flow().phase, RunPhase::first);
    EXPECT_EQ(fresh.cycles(), 0u);

    // In a dry run the new run is never taken.
    into_chain(RunPhase::confirming_new_run);
    // Two ready frames would end the cycle in a live run, as shown above. Here the phase has to
    // stay and no event comes.
    next(farm, 500ms, test::on(test::demon_ready()), true);
    EXPECT_FALSE(next(farm, 500ms, test::on(test::demon_ready()), true));
    EXPECT_EQ(farm.flow().phase, RunPhase::confirming_new_run);
}

// A dialog or menu left open hides the battle controls while no flow is running. farm_demon_mode
// closes it from the first phase, with the same two sightings as for other taps.
TEST_F(RunChainTest, TheCleanUpTapsWithoutChangingThePhase) {
    struct Case {
        game_state::RunScreen screen;
        std::string tap;
        std::string state;
    };
    for (const Case& c :
         std::vector<Case>{{test::exit_dialog(), "cancel_exit", "recovering_screen"},
                           {test::menu_opened(), "close_menu", "closing_run_menu"}}) {
        SCOPED_TRACE(c.tap);
        DemonMode fresh(clock, port, true);
        fresh.set_enabled(true);
        port->calls.clear();
        EXPECT_FALSE(tick(fresh, test::on(c.screen)));
        // The state tells what is going on from the first sighting, before the tap is made.
        EXPECT_EQ(fresh.flow().state, c.state);
        const StepEvent event = next(fresh, 500ms, test::on(c.screen));
        ASSERT_TRUE(event);
        EXPECT_EQ((*event)["action"], c.tap);
        EXPECT_EQ(fresh.flow().state, c.state);
        // A clean-up is not part of a chain, so the object stays ready to look for the activation
        // button.
        EXPECT_EQ(fresh.flow().phase, RunPhase::first);
        ASSERT_EQ(port->calls.size(), 1u);
    }
    // demon_mode has no clean-up.
    EXPECT_FALSE(tick(demon, test::on(test::exit_dialog())));
    EXPECT_FALSE(next(demon, 500ms, test::on(test::exit_dialog())));
    EXPECT_EQ(demon.flow().state, "waiting_for_demon_mode");
}

TEST_F(RunChainTest, FarmNukesColumnAuthorisesItsTapsByTheConfirmedNuke) {
    // opening_run_menu without a confirmed Nuke: its own recovery.
    tick(nuke);
    set_flow_phase(nuke.flow_, RunPhase::opening_run_menu, clock->now_mono());
    EXPECT_EQ(reason_of(next(nuke, 500ms)), "No confirmed Nuke for this run; reacquiring battle");
    EXPECT_EQ(nuke.flow_.phase, RunPhase::recovering_screen);
    // exiting_battle and surrendering_run without it: no tap, no recovery.
    for (const auto& [phase, screen] : std::vector<std::pair<RunPhase, game_state::RunScreen>>{
             {RunPhase::exiting_battle, test::menu_opened()},
             {RunPhase::surrendering_run, test::exit_dialog()}}) {
        // Without the confirmed Nuke the tap is withheld although the control is seen twice.
        // farm_demon_mode enters its recovery in these same two phases when the effect is missing.
        set_flow_phase(nuke.flow_, phase, clock->now_mono());
        EXPECT_FALSE(next(nuke, 500ms, test::on(screen)));
        EXPECT_FALSE(next(nuke, 500ms, test::on(screen)));
        EXPECT_EQ(nuke.flow_.phase, phase);
    }
    EXPECT_TRUE(port->calls.empty());
    // recovering_screen waits for its hold-off with the menu closed.
    nuke.flow_.recovery_until = clock->now_mono() + 2s;
    // Bound to the port's present epoch, so it matches and the gate leaves it alone. Its
    // disappearance at the end is then the work of the recovery itself.
    nuke.flow_.awaited_epoch = port->epoch;
    set_flow_phase(nuke.flow_, RunPhase::recovering_screen, clock->now_mono());
    // 1 s of the 2 s has passed, so the column still waits. The next tick falls exactly on the end
    // of the hold-off, and that is enough to leave.
    EXPECT_FALSE(next(nuke, 1s));
    EXPECT_EQ(nuke.flow_.phase, RunPhase::recovering_screen);
    EXPECT_FALSE(next(nuke, 1s));
    EXPECT_EQ(nuke.flow_.phase, RunPhase::first);
    EXPECT_FALSE(nuke.flow_.awaited_epoch);
}

}  // namespace
}  // namespace corvane::automations
