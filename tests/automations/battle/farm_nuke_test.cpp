// farm_nuke on a fake clock with a scripted input port and run-screen records built in place: the
// wait of the Nuke delay, the Nuke tap and its confirmation, the chain it authorises, the end of a
// cycle, its recovery, busy, the settings and their schema, the status, the switch and reset.

#include "automations/battle/farm_nuke.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "automations/battle/run_shots.hpp"
#include "support/automations/scripted_input_port.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;
using test::Shot;

// Gives "none" for an empty event, so a missing event shows up in the failure text beside the JSON
// that was expected.
std::string text_of(const StepEvent& event) {
    return event ? json::to_compact_text(*event) : "none";
}

// The Nuke button's place, centred at (365, 1060).
const common::Target nuke_button = test::control_at(320, 1000);

// The target is copied into the record before its confidence is set, so nuke_button stays as it is
// for the tests that use it directly.
game_state::RunScreen nuke_ready(double confidence = 0.97) {
    game_state::RunScreen run = test::battle_run();
    run.nuke = game_state::NukeState::ready;
    run.nuke_target = nuke_button;
    run.nuke_target->confidence = confidence;
    return run;
}

// The battle screen stays as battle_run gives it and only the Nuke reads absent, so a test sees
// the button go and not the screen.
game_state::RunScreen nuke_absent() {
    game_state::RunScreen run = test::battle_run();
    run.nuke = game_state::NukeState::absent;
    return run;
}

// Each test starts with a new, enabled farm on its own clock and port. The helpers form a
// sequence: tap_nuke ends in confirming, confirm_nuke needs that phase and ends in
// opening_run_menu, and run_the_chain needs that one and ends in confirming_new_run.
class FarmNukeTest : public ::testing::Test {
protected:
    FarmNukeTest() { farm.set_enabled(true); }

    StepEvent tick(const game_state::RunScreen& run, bool dry_run = false) {
        return ticker.tick(farm, test::on(run), dry_run);
    }
    // The clock moves before the reading is given, so step is the time since the reading before.
    StepEvent next(common::Duration step, const game_state::RunScreen& run, bool dry_run = false) {
        return ticker.next(farm, step, test::on(run), dry_run);
    }
    // With no wait: the Nuke tapped on its second sighting.
    void tap_nuke() {
        // The default wait is 60 s. With 0 the first ready reading already counts as a sighting,
        // and the second, 500 ms later, taps.
        farm.apply_settings(json::Value{{"nuke_delay_secs", 0}});
        next(500ms, nuke_ready());
        ASSERT_TRUE(next(500ms, nuke_ready()));
        ASSERT_EQ(farm.flow().phase, RunPhase::confirming);
    }
    // Two absent readings a second apart after the tap.
    void confirm_nuke() {
        // The 1 s step is the shortest gap that confirms; at 0.9 s the second reading would not be
        // enough.
        next(500ms, nuke_absent());
        ASSERT_TRUE(next(1s, nuke_absent()));
        ASSERT_EQ(farm.flow().phase, RunPhase::opening_run_menu);
    }
    // The menu opened, exit and surrender tapped, the results' retry tapped.
    void run_the_chain() {
        // Each step of the chain takes two readings. The first comes after 3 s, longer than the
        // default click_delay_secs of 2, and the second, 500 ms later, confirms the sighting and
        // taps.
        next(3s, test::battle_run());
        ASSERT_TRUE(next(500ms, test::battle_run()));  // open_menu
        ASSERT_EQ(farm.flow().phase, RunPhase::exiting_battle);
        next(3s, test::menu_opened());
        ASSERT_TRUE(next(500ms, test::menu_opened()));  // exit_battle
        next(3s, test::exit_dialog());
        ASSERT_TRUE(next(500ms, test::exit_dialog()));  // surrender
        ASSERT_EQ(farm.flow().phase, RunPhase::restarting_run);
        next(3s, test::results_screen());
        ASSERT_TRUE(next(500ms, test::results_screen()));  // restart
        ASSERT_EQ(farm.flow().phase, RunPhase::confirming_new_run);
    }
    // Turns the port's calls into "x,y" texts, which show clearly in a failure. std::get throws if
    // a call is not a tap, so any other kind of input fails the test.
    std::vector<std::string> actions() const {
        std::vector<std::string> taps;
        for (const auto& call : port->calls) {
            const adb::Tap& tap = std::get<adb::Tap>(call.action);
            taps.push_back(std::to_string(tap.x) + "," + std::to_string(tap.y));
        }
        return taps;
    }

    // The clock and the port come first because members are initialised in declaration order and
    // the two below are built from them.
    std::shared_ptr<common::FakeClock> clock = std::make_shared<common::FakeClock>();
    std::shared_ptr<test::ScriptedInputPort> port = std::make_shared<test::ScriptedInputPort>();
    test::RunTicker ticker{clock, port};
    FarmNuke farm{clock, port};
};

TEST_F(FarmNukeTest, SettingsAreClampedOrIgnoredAndTheSchemaHasFourRealEntries) {
    struct Case {
        json::Value patch;
        double threshold, nuke_delay, click_delay, menu_check;
    };
    // Numbers outside a range go to its nearer end and the text "5" is ignored. Keys are treated
    // one by one: in the row with three, 4.5 is taken as given, 400 becomes 300 and the unknown
    // key changes nothing.
    const std::vector<Case> cases = {
        {json::Value{{"menu_check_cooldown", 1}}, 0.94, 60, 2, 5},
        {json::Value{{"nuke_delay_secs", 400}}, 0.94, 300, 2, 5},
        {json::Value{{"click_delay_secs", -3}}, 0.94, 60, 0, 5},
        {json::Value{{"match_threshold", 0.93}}, 0.94, 60, 2, 5},
        {json::Value{{"match_threshold", 2}}, 1.0, 60, 2, 5},
        {json::Value{{"nuke_delay_secs", "5"}}, 0.94, 60, 2, 5},
        {json::Value{{"click_delay_secs", 4.5}, {"menu_check_cooldown", 400}, {"other", 1}}, 0.94,
         60, 4.5, 300},
        {json::Value::object(), 0.94, 60, 2, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patch.dump());
        // A new object for each row, so the settings a patch does not name must show their
        // defaults.
        FarmNuke fresh(clock, port);
        fresh.apply_settings(c.patch);
        EXPECT_EQ(fresh.match_threshold(), c.threshold);
        EXPECT_EQ(fresh.nuke_delay_secs(), c.nuke_delay);
        EXPECT_EQ(fresh.click_delay_secs(), c.click_delay);
        EXPECT_EQ(fresh.menu_check_cooldown(), c.menu_check);
    }

    const json::Value schema = farm.settings_schema();
    ASSERT_EQ(schema.size(), 4u);
    EXPECT_EQ(json::to_compact_text(schema[0]),
              R"j({"key":"match_threshold","label":"Button Match Threshold","max":1.0,"min":0.94,)j"
              R"j("step":0.01,"type":"number","value":0.94})j");
    EXPECT_EQ(json::to_compact_text(schema[1]),
              R"j({"key":"nuke_delay_secs","label":"Wait before Nuke (s)","max":300.0,"min":0.0,)j"
              R"j("step":5.0,"type":"number","value":60.0})j");
    EXPECT_EQ(json::to_compact_text(schema[2]),
              R"j({"key":"click_delay_secs","label":"Delay between actions (s)","max":30.0,)j"
              R"j("min":0.0,"step":0.5,"type":"number","value":2.0})j");
    EXPECT_EQ(json::to_compact_text(schema[3]),
              R"j({"key":"menu_check_cooldown","label":"Recovery retry interval (s)","max":300.0,)j"
              R"j("min":5.0,"step":5.0,"type":"number","value":5.0})j");
}

TEST_F(FarmNukeTest, TheStatusCountsTheWaitDown) {
    // The remaining wait is null, not 60, until a ready Nuke has started it.
    EXPECT_EQ(json::to_compact_text(farm.status_snapshot()),
              R"({"activations":0,"cycles":0,"delay_remaining_secs":null,"note":"",)"
              R"("nuke_confirmed":false,"state":"waiting_for_battle"})");
    EXPECT_FALSE(tick(nuke_ready()));
    clock->advance(15500ms);
    json::Value status = farm.status_snapshot();
    // 60 s less the 15.5 s gone by leaves 44.5 s. The status works this out from the clock, with
    // no new reading in between.
    EXPECT_EQ(status["delay_remaining_secs"], 44.5);
    EXPECT_FALSE(tick(nuke_ready()));
    EXPECT_EQ(farm.status_snapshot()["state"], "nuke_delay");
    // This makes 65.5 s since the Nuke was first seen. The remainder stops at 0 and does not turn
    // into -5.5.
    clock->advance(50s);
    EXPECT_EQ(farm.status_snapshot()["delay_remaining_secs"], 0.0);
    // Asking for the status taps nothing, even once the wait has run out; a tap takes readings.
    EXPECT_TRUE(port->calls.empty());
}

TEST_F(FarmNukeTest, TheWaitRunsOnlyWhileAUsableNukeReadsReady) {
    struct Case {
        std::string what;
        game_state::RunScreen run;
        bool waits;
    };
    // Each of these records spoils a single condition of a ready Nuke, so a failing row names the
    // condition that was missed.
    game_state::RunScreen hidden = nuke_ready();
    hidden.battle_visible = false;
    game_state::RunScreen no_target = nuke_ready();
    no_target.nuke_target.reset();
    game_state::RunScreen unknown = nuke_ready();
    unknown.nuke = game_state::NukeState::unknown;
    const std::vector<Case> cases = {
        {"ready at 0.94", nuke_ready(0.94), true}, {"ready at 0.93", nuke_ready(0.93), false},
        {"absent", nuke_absent(), false},          {"unknown", unknown, false},
        {"no target", no_target, false},           {"battle not visible", hidden, false},
    };
    const std::string no_nuke =
        "Waiting for an available Nuke. Equip the Nuke card before starting a run.";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FarmNuke fresh(clock, port);
        fresh.set_enabled(true);
        // Starts the wait with a good reading, so that each row then tests whether the wait
        // survives its own reading.
        ticker.next(fresh, 500ms, test::on(nuke_ready()));
        const common::MonoTime began = *fresh.nuke_seen_at();
        // 10 s is well inside the default wait of 60 s, so no row can reach the tap.
        ticker.next(fresh, 10s, test::on(c.run));
        if (c.waits) {
            // The start must stay at the first sighting. If each ready reading moved it, the wait
            // would never run out.
            EXPECT_EQ(fresh.nuke_seen_at(), began);
            EXPECT_EQ(fresh.flow().state, "nuke_delay");
            EXPECT_EQ(fresh.flow().note, "");
        } else {
            // One unusable reading throws away the time already waited.
            EXPECT_FALSE(fresh.nuke_seen_at());
            EXPECT_EQ(fresh.flow().note, no_nuke);
            // The wait starts again from the next ready reading.
            ticker.next(fresh, 500ms, test::on(nuke_ready()));
            // The wait begins at this reading with its full length; the earlier 10 s are not
            // credited.
            EXPECT_EQ(fresh.nuke_seen_at(), clock->now_mono());
        }
    }
    EXPECT_TRUE(port->calls.empty());
}

TEST_F(FarmNukeTest, TheNukeIsTappedOnItsSecondSightingOnceTheDelayIsOver) {
    farm.apply_settings(json::Value{{"nuke_delay_secs", 10}});
    EXPECT_FALSE(next(500ms, nuke_ready()));
    // 9 s after the first sighting the Nuke is still held back. Readings during the wait do not
    // count towards the tap.
    EXPECT_FALSE(next(9s, nuke_ready()));
    EXPECT_EQ(farm.flow().state, "nuke_delay");
    // The wait is over at exactly 10 s, but this reading is only the first sighting, so the tap
    // comes at 10.5 s.
    EXPECT_FALSE(next(1s, nuke_ready()));  // the first sighting after the delay
    EXPECT_EQ(farm.flow().state, "click_nuke");
    const StepEvent event = next(500ms, nuke_ready());
    EXPECT_EQ(text_of(event),
              R"({"action":"activate_nuke","automation":"farm_nuke","dry_run":false,)"
              R"("error":null,"event":"farm_nuke_action","ok":true})");
    EXPECT_EQ(actions(), (std::vector<std::string>{"365,1060"}));
    EXPECT_EQ(farm.flow().phase, RunPhase::confirming);
    EXPECT_EQ(farm.flow().awaited_epoch, port->epoch);
}

TEST_F(FarmNukeTest, TheCleanUpComesFirst) {
    farm.apply_settings(json::Value{{"nuke_delay_secs", 0}});
    // An exit dialog with no chain under way is left over from something else, so it is cancelled
    // and not taken as a step towards surrender.
    game_state::RunScreen dialog = test::exit_dialog();
    next(500ms, dialog);
    EXPECT_TRUE(next(500ms, dialog));
    EXPECT_EQ(actions(), (std::vector<std::string>{"564,408"}));  // cancel_exit
    EXPECT_EQ(farm.flow().phase, RunPhase::first);

    // Starts the wait, so that the menu below has something to clear.
    next(500ms, nuke_ready());
    ASSERT_TRUE(farm.nuke_seen_at());
    game_state::RunScreen menu = test::menu_opened();
    // The Nuke reads ready behind the open menu and the delay is 0, so only the rule that the menu
    // is closed first keeps it from being tapped.
    menu.nuke = game_state::NukeState::ready;
    menu.nuke_target = nuke_button;
    next(3s, menu);
    // The wait is dropped as soon as the open menu is seen, and must start again once it is
    // closed.
    EXPECT_FALSE(farm.nuke_seen_at());
    EXPECT_EQ(farm.flow().state, "closing_run_menu");
    EXPECT_TRUE(next(500ms, menu));
    EXPECT_EQ(actions().back(), "670,60");  // close_menu
    // One tap cancelled the dialog and one closed the menu; neither was on the Nuke.
    EXPECT_EQ(port->calls.size(), 2u);
}

TEST_F(FarmNukeTest, TwoAbsentReadingsASecondApartConfirmTheNuke) {
    tap_nuke();
    const common::MonoTime tapped = clock->now_mono();
    // The second is measured between absent readings, not from the tap. This one starts the count,
    // the next is 0.9 s later and too early, and the one after that is at 1 s and confirms.
    EXPECT_FALSE(next(500ms, nuke_absent()));
    EXPECT_FALSE(next(900ms, nuke_absent()));  // 0.9 s after the first
    const StepEvent confirmed = next(100ms, nuke_absent());
    EXPECT_EQ(
        text_of(confirmed),
        R"({"activations":1,"automation":"farm_nuke","event":"farm_nuke_activation_confirmed"})");
    EXPECT_EQ(farm.flow().phase, RunPhase::opening_run_menu);
    // The flow's time-out starts at the confirmation, so the time spent confirming does not use it
    // up.
    EXPECT_EQ(farm.flow().flow_started_at, clock->now_mono());
    EXPECT_TRUE(farm.nuke_confirmed());
    EXPECT_GT(clock->now_mono(), tapped);

    // A ready reading between two absent ones starts the count again.
    FarmNuke other(clock, port);
    other.set_enabled(true);
    other.apply_settings(json::Value{{"nuke_delay_secs", 0}});
    // A second object, tapped the same way, so that its confirmation starts from nothing.
    ticker.next(other, 3s, test::on(nuke_ready()));
    ASSERT_TRUE(ticker.next(other, 500ms, test::on(nuke_ready())));
    ticker.next(other, 500ms, test::on(nuke_absent()));
    ticker.next(other, 500ms, test::on(nuke_ready()));
    // This comes 1.5 s after the first absent reading and would confirm if the ready one had not
    // cleared the count. It becomes the new first reading, so 0.5 s is still too short and 1 s
    // confirms.
    EXPECT_FALSE(ticker.next(other, 1s, test::on(nuke_absent())));
    EXPECT_FALSE(ticker.next(other, 500ms, test::on(nuke_absent())));
    EXPECT_TRUE(ticker.next(other, 500ms, test::on(nuke_absent())));
}

TEST_F(FarmNukeTest, ANukeNotSeenFiredWithinTwelveSecondsIsAbandoned) {
    tap_nuke();
    const std::size_t taps = port->calls.size();
    // One millisecond before the limit a Nuke that still reads ready changes nothing.
    EXPECT_FALSE(next(11999ms, nuke_ready()));
    EXPECT_EQ(farm.flow().phase, RunPhase::confirming);
    // The limit is inclusive: at 12 s the attempt is given up. A Nuke still showing ready gives no
    // reason to surrender, so the flow goes to recovery and not on to the menu.
    const StepEvent recovery = next(1ms, nuke_ready());
    EXPECT_EQ(text_of(recovery),
              R"({"automation":"farm_nuke","event":"farm_nuke_recovery",)"
              R"("reason":"Nuke activation was not confirmed; no surrender was sent"})");
    EXPECT_EQ(farm.flow().phase, RunPhase::recovering_screen);
    EXPECT_EQ(farm.flow().state, "recovering_screen");
    // The menu closed: the recovery holds for menu_check_cooldown, then the wait begins again.
    EXPECT_FALSE(next(4900ms, test::battle_run()));
    EXPECT_EQ(farm.flow().phase, RunPhase::recovering_screen);
    // 4.9 s and 0.1 s make the 5 s that menu_check_cooldown has by default, and the recovery ends
    // exactly there.
    EXPECT_FALSE(next(100ms, test::battle_run()));
    EXPECT_EQ(farm.flow().phase, RunPhase::first);
    EXPECT_FALSE(farm.flow().awaited_epoch);
    // Neither giving up nor the recovery sent a tap.
    EXPECT_EQ(port->calls.size(), taps);
}

TEST_F(FarmNukeTest, TheChainNeedsAConfirmedNukeAndItsControlsAtTheThreshold) {
    // A results screen without a confirmed Nuke: the run is restarted, no cycle is counted.
    next(500ms, test::results_screen());
    // One results reading is enough to change the phase; the tap still needs the second.
    EXPECT_EQ(farm.flow().phase, RunPhase::restarting_run);
    ASSERT_TRUE(next(500ms, test::results_screen()));
    EXPECT_EQ(farm.flow().phase, RunPhase::confirming_new_run);
    // The new run is recognised by two ready readings as usual, but since no Nuke was confirmed
    // there is no event and cycles stays 0.
    next(3s, nuke_ready());
    EXPECT_FALSE(next(500ms, nuke_ready()));
    EXPECT_EQ(farm.cycles(), 0u);
    EXPECT_EQ(farm.flow().phase, RunPhase::first);

    // opening_run_menu without a confirmed Nuke.
    FarmNuke other(clock, port);
    other.set_enabled(true);
    // Sets the phase directly, because the normal path gets here only with a confirmed Nuke.
    other.run_flow().phase = RunPhase::opening_run_menu;
    other.run_flow().flow_started_at = clock->now_mono();
    EXPECT_EQ(text_of(ticker.next(other, 500ms, test::on(test::battle_run()))),
              R"({"automation":"farm_nuke","event":"farm_nuke_recovery",)"
              R"("reason":"No confirmed Nuke for this run; reacquiring battle"})");
    // exit_battle and surrender without it: dropped, no tap.
    const std::size_t taps = port->calls.size();
    for (RunPhase phase : {RunPhase::exiting_battle, RunPhase::surrendering_run}) {
        // Clears what the previous phase left, so each phase is tried from a fresh flow.
        other.reset();
        other.run_flow().phase = phase;
        // Picks the screen that shows the control this phase would tap, so the missing
        // confirmation is the only thing that stops it.
        const game_state::RunScreen run =
            phase == RunPhase::exiting_battle ? test::menu_opened() : test::exit_dialog();
        ticker.next(other, 3s, test::on(run));
        // The second sighting would normally tap. Here nothing is sent and the phase stays where
        // it was.
        EXPECT_FALSE(ticker.next(other, 500ms, test::on(run)));
        EXPECT_EQ(other.flow().phase, phase);
    }
    EXPECT_EQ(port->calls.size(), taps);

    // A chain control at 0.93 is dropped.
    tap_nuke();
    confirm_nuke();
    game_state::RunScreen dim = test::battle_run();
    // Lowers only the menu control, 0.01 under the threshold. The Nuke is confirmed by now, so
    // nothing else holds the chain back.
    dim.menu->confidence = 0.93;
    next(3s, dim);
    EXPECT_FALSE(next(500ms, dim));
    // The weak control is not even kept as a first sighting, so a later good reading has to start
    // from one.
    EXPECT_FALSE(farm.flow().evidence);
    EXPECT_EQ(farm.flow().phase, RunPhase::opening_run_menu);
}

TEST_F(FarmNukeTest, ACycleEndsWhenTheNewRunsNukeReadsReadyTwice) {
    tap_nuke();
    confirm_nuke();
    run_the_chain();
    // The Nuke, the menu, the exit, the surrender and the restart make five taps.
    EXPECT_EQ(port->calls.size(), 5u);
    // The Nuke reads ready in this record, so the open menu is the only thing keeping the cycle
    // from being counted.
    game_state::RunScreen open_menu = nuke_ready();
    open_menu.menu_open = true;
    next(3s, open_menu);
    EXPECT_FALSE(next(500ms, open_menu));  // the menu is open: not the new run yet
    // The readings with the menu open do not count, so two more are needed from here.
    next(500ms, nuke_ready());
    const StepEvent cycle = next(500ms, nuke_ready());
    EXPECT_EQ(text_of(cycle),
              R"({"automation":"farm_nuke","cycles":1,"event":"farm_nuke_cycle_confirmed"})");
    EXPECT_EQ(farm.flow().phase, RunPhase::first);
    // The confirmation is used up with its cycle. The next run needs a Nuke of its own before the
    // chain may surrender it.
    EXPECT_FALSE(farm.nuke_confirmed());
    EXPECT_FALSE(farm.flow().flow_started_at);
    EXPECT_EQ(farm.activations(), 1u);
    EXPECT_EQ(farm.cycles(), 1u);
}

TEST_F(FarmNukeTest, ATapNotOkLeavesTheUncertainNote) {
    farm.apply_settings(json::Value{{"nuke_delay_secs", 0}});
    // Makes the port answer the coming tap with a failure, although the tap has been handed over.
    port->reply(json::Value{{"ok", false}, {"error", "boom"}, {"screen_epoch", 9}});
    next(500ms, nuke_ready());
    const StepEvent event = next(500ms, nuke_ready());
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["ok"], false);
    EXPECT_EQ(farm.flow().note,
              "Input reply uncertain; checking the current screen before continuing");
    // A failed reply does not show whether the tap reached the game. The flow therefore keeps
    // confirming and lets the next readings decide, and does not tap again at once.
    EXPECT_EQ(farm.flow().phase, RunPhase::confirming);
}

TEST_F(FarmNukeTest, BusyWhileConfirmingOrInsideTheFlowTimeOut) {
    EXPECT_FALSE(farm.busy());  // no flow
    tap_nuke();
    EXPECT_TRUE(farm.busy());
    // busy is true up to 11.999 s after the tap and false at 12 s, by the clock alone and without
    // a reading.
    clock->advance(11999ms);
    EXPECT_TRUE(farm.busy());
    clock->advance(1ms);
    EXPECT_FALSE(farm.busy());

    struct Case {
        double click_delay;
        common::Duration inside;
    };
    // The limit for a flow grows with the click delay: 45 s at a delay of 2 s and 165 s at 30 s.
    // Slow settings thus still leave time for the whole chain.
    for (const Case c : {Case{2, 45s}, Case{30, 165s}}) {
        SCOPED_TRACE(c.click_delay);
        FarmNuke fresh(clock, port);
        fresh.apply_settings(json::Value{{"click_delay_secs", c.click_delay}});
        const common::MonoTime started = clock->now_mono();
        // A phase other than confirming, so that the 12 s limit plays no part and only the flow's
        // start counts.
        fresh.run_flow().phase = RunPhase::exiting_battle;
        fresh.run_flow().flow_started_at = started;
        clock->advance(c.inside - 1ms);
        // The helper and busy must change at the same instant, so both are checked 1 ms before the
        // limit and again on it.
        EXPECT_FALSE(farm_nuke_timed_out(fresh, started, clock->now_mono()));
        EXPECT_TRUE(fresh.busy());
        clock->advance(1ms);
        EXPECT_TRUE(farm_nuke_timed_out(fresh, started, clock->now_mono()));
        EXPECT_FALSE(fresh.busy());
    }

    // 8 s without a battle screen.
    FarmNuke lost(clock, port);
    lost.run_flow().flow_started_at = clock->now_mono();
    Shot no_run;
    // A shot without a run record stands for a frame on which no battle screen was recognised.
    no_run.run.reset();
    // This tick notes when the screen went missing. Eight seconds later busy is false, although
    // the flow itself is far from its 45 s.
    ticker.tick(lost, no_run);
    clock->advance(7999ms);
    EXPECT_TRUE(lost.busy());
    clock->advance(1ms);
    EXPECT_FALSE(lost.busy());
}

TEST_F(FarmNukeTest, ALostCaptureReleasesTheFlowAfterEightSeconds) {
    next(500ms, nuke_ready());
    ASSERT_TRUE(farm.nuke_seen_at());
    // The first call only starts the 8 s; nothing is cleared yet, since the capture may come back.
    EXPECT_FALSE(farm.on_capture_lost("SIM123", false));
    clock->advance(8s);
    // No flow and not confirming: the wait is cleared, nothing recovered.
    EXPECT_FALSE(farm.on_capture_lost("SIM123", false));
    EXPECT_FALSE(farm.nuke_seen_at());

    // The readings in tap_nuke end the earlier loss, so the next call starts a new 8 s. This time
    // a confirmation is under way, and the same gap ends in a recovery event.
    tap_nuke();
    EXPECT_FALSE(farm.on_capture_lost("SIM123", false));
    // 8 s is less than the 12 s a confirmation may take, so it is the lost capture that ends the
    // flow here.
    clock->advance(8s);
    EXPECT_EQ(
        text_of(farm.on_capture_lost("SIM123", false)),
        R"({"automation":"farm_nuke","event":"farm_nuke_recovery","reason":)"
        R"("Battle screen unavailable; released input and discarded unconfirmed Nuke evidence"})");
    EXPECT_EQ(farm.flow().phase, RunPhase::recovering_screen);
}

TEST_F(FarmNukeTest, TheSwitchAndResetClearTheFlowAndKeepTheCounts) {
    tap_nuke();
    confirm_nuke();
    farm.set_enabled(true);  // unchanged: the flow stays
    EXPECT_EQ(farm.flow().phase, RunPhase::opening_run_menu);
    // Clears the flow, the confirmation and the last input together, so nothing from before can
    // authorise a surrender afterwards.
    farm.reset();
    EXPECT_EQ(farm.flow().phase, RunPhase::first);
    EXPECT_EQ(farm.flow().state, "waiting_for_battle");
    EXPECT_FALSE(farm.nuke_confirmed());
    EXPECT_FALSE(farm.flow().last_input_at);
    EXPECT_EQ(farm.activations(), 1u);

    // This Nuke is tapped but not confirmed, so the count below is still 1 after the switch is
    // turned off.
    tap_nuke();
    farm.set_enabled(false);
    EXPECT_EQ(farm.flow().phase, RunPhase::first);
    EXPECT_FALSE(farm.nuke_seen_at());
    EXPECT_EQ(farm.activations(), 1u);
    EXPECT_EQ(farm.id(), "farm_nuke");
    EXPECT_EQ(farm.frame_interval(), std::optional<common::Duration>(1500ms));
    EXPECT_TRUE(farm.runs_in_battle());
    EXPECT_FALSE(farm.holds_claims());
}

}  // namespace
}  // namespace corvane::automations
