// The battle automations together on the simulated game: the whole engine with real capture,
// workers, readers, observer and a real database file on the real clock. Each scenario reads the
// device's journal, the recorded events and the file; order comes from the journal's and the
// sink's steady instants, and no scenario times anything.

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "adb/input_commands.hpp"
#include "adb/input_coordinator.hpp"
#include "automations/e2e/scenario_checks.hpp"
#include "common/log_capture.hpp"
#include "support/recording_control_writer.hpp"
#include "support/run_screens.hpp"
#include "support/simulated_game/battle_engine.hpp"
#include "support/simulated_game/run_flow_screens.hpp"
#include "support/simulated_game/screens.hpp"
#include "support/simulated_game/timeline.hpp"
#include "support/wave_lines.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;

// Writes each tap as the screen it hit and the screen it led to, with "-" where the journal has
// none. Each entry ends in a space, the last one too, so an expected text must read like
// "battle_gem>battle results>wave_1 ".
std::string moves_of(const std::vector<test::DeviceCall>& taps) {
    std::string text;
    for (const auto& tap : taps)
        text += tap.screen.value_or("-") + ">" + tap.to.value_or("-") + " ";
    return text;
}

// Both claim delays are zero so that a found gem is tapped without a random wait. The stale-frame
// test searches this text for "claim_delay_min: 0" and "claim_delay_max: 0" and replaces them, so
// their spelling and spacing must stay as they are.
std::string gem_scenario_config(bool moving) {
    std::string text =
        "static_gem:\n  enabled: true\n  claim_delay_min: 0\n  claim_delay_max: 0\n"
        "  post_claim_cooldown: 10\n" +
        test::static_gem_templates_yaml();
    if (moving)
        text += "moving_gem:\n  enabled: true\n  orbit_center: {x: 0.5, y: 0.5}\n" +
                test::moving_gem_templates_yaml();
    else
        text += "moving_gem:\n  enabled: false\n";
    return text;
}

// The orbiting gem: 40 screens 2.5 degrees apart, 250 ms each on the timeline, each tapped on the
// gem to "battle".
constexpr int orbit_screens = 40;

// Screen i has the gem at 150 + 2.5 * i degrees, from 150 on orbit_0 to 247.5 on orbit_39. At a
// radius of 300 that is about 13 pixels from one screen to the next.
void add_orbit(test::SimulatedDevice& device, test::Timeline& timeline) {
    const cv::Point2d centre{540.0, 1200.0};
    for (int i = 0; i < orbit_screens; ++i) {
        cv::Rect box;
        const std::string name = "orbit_" + std::to_string(i);
        const cv::Point at = test::orbit_point(centre, 300.0, 150.0 + 2.5 * i);
        // The call that draws the screen also fills in the box, so it has to come before the tap
        // rule that uses the box.
        device.add_screen(name, test::moving_gem_screen(at, box));
        // The gem moves on between the capture a tap was decided on and the tap's arrival, so the
        // area is wider than the drawn gem. A tap outside it leaves the orbit screen as it is,
        // which the tests notice from where the tap led.
        device.add_tap(name, test::grown(box, 30), "battle");
        // The last screen gets no hold and stays up until it is tapped. The 39 holds before it add
        // up to 9.75 s of chances to hit a moving gem.
        if (i + 1 < orbit_screens)
            timeline.hold(name, 250ms, "orbit_" + std::to_string(i + 1));
    }
}

// With no rule for the Nuke's button, the screen stays on nuke_ready after each tap and the
// activation is never confirmed. The scenario follows the first tap, the recovery and the next tap
// after it.
TEST(NukeThatNeverFires, TheRecoveryAtTwelveSecondsHoldsOffAndNeverExits) {
    test::write_run_flow_templates();
    test::BattleEngine battle("moving_gem:\n  enabled: false\n");
    const test::NukeFlowScreens screens;
    screens.add_to(battle.device());
    // The Nuke's tap changes nothing: no rule for it.
    battle.device().add_tap("nuke_ready", test::rect_of(screens.ready.menu), "menu");
    // The way through the menu to the exit is laid out although it must not be taken: a surrender
    // sent by mistake would then appear in the journal as a tap that changed the screen.
    battle.device().add_tap("menu", test::rect_of(screens.menu.exit), "exit");
    battle.device().set_start("nuke_ready");
    battle.store_setting("automation.farm_nuke.enabled", true);
    battle.store_setting("automation.farm_nuke.settings",
                         json::Value{{"nuke_delay_secs", 0}, {"click_delay_secs", 1}});
    battle.use_farm_nuke();
    battle.build();
    battle.start();

    ASSERT_TRUE(battle.wait_for_events("farm_nuke_recovery", 1)) << battle.journal_text();
    const auto recovery = battle.events_of("farm_nuke_recovery")[0];
    // The next Nuke tap, after the recovery's hold.
    ASSERT_TRUE(battle.wait_for_calls([&](const std::vector<test::DeviceCall>&) {
        // The condition takes the taps from the engine's own list rather than from the calls it is
        // handed, and looks for one begun after the recovery was emitted.
        const auto taps = battle.taps();
        return std::any_of(taps.begin(), taps.end(),
                           [&](const auto& tap) { return tap.start > recovery.at; });
    })) << battle.journal_text();
    battle.stop();

    EXPECT_EQ(recovery.payload["reason"],
              "Nuke activation was not confirmed; no surrender was sent");
    const auto taps = battle.taps();
    ASSERT_GE(taps.size(), 2u);
    // The bound is half a second under the 12 s because it compares the device's journal with the
    // event's stamp, neither of which is the moment the automation started its own count.
    EXPECT_GE(recovery.at - taps[0].start, 11500ms) << "the activation gives up at 12 s";
    for (const auto& tap : taps) {
        EXPECT_EQ(tap.screen, "nuke_ready") << moves_of(taps);
        EXPECT_EQ(tap.to, "nuke_ready") << moves_of(taps);
        // Taps before the recovery belong to the activation that failed, so the hold does not
        // apply to them.
        if (tap.start > recovery.at) {
            EXPECT_GE(tap.start - recovery.at, 4500ms) << "the recovery holds 5 s";
        }
    }
    for (const auto& action : battle.events_of("farm_nuke_action"))
        EXPECT_EQ(action.payload["action"], "activate_nuke");
    test::expect_fresh_capture_between_taps(battle.device().calls(), battle.journal_text());
}

// The static gem's tap leads to orbit_0, where the timeline takes over and carries the second gem
// round until a tap hits it and brings up the plain battle. Neither gem can be reached twice, so a
// third tap would be a fault of the automations and not of the screens.
TEST(GemsCollected, TheStaticGemThenTheOrbitingGemOneTapAndOneClaimEach) {
    test::write_battle_templates();
    test::BattleEngine battle(gem_scenario_config(true));
    cv::Rect box;
    battle.device().add_screen("battle", test::battle_screen());
    battle.device().add_screen("battle_gem", test::static_gem_screen({540, 1200}, box));
    battle.device().add_tap("battle_gem", test::grown(box, 10), "orbit_0");
    // The timeline runs on the engine's clock, so when the engine's time is slowed on a loaded
    // machine the orbit slows with it.
    test::Timeline timeline(battle.device(), battle.clock);
    add_orbit(battle.device(), timeline);
    battle.device().set_start("battle_gem");
    battle.use_static_gem(7);
    battle.use_moving_gem();
    battle.build();
    // The timeline can start before the engine because battle_gem has no hold: the orbit begins
    // when the static gem's tap brings up orbit_0.
    timeline.start();
    battle.start();

    ASSERT_TRUE(battle.wait_for_events("claim", 2)) << battle.journal_text();
    // A while on the gem-less screen: nothing more is tapped.
    battle.clock->sleep_for(2s);
    battle.stop();
    timeline.stop();

    const auto taps = battle.taps();
    ASSERT_EQ(taps.size(), 2u) << battle.journal_text();
    EXPECT_EQ(taps[0].screen, "battle_gem");
    EXPECT_EQ(taps[0].to, "orbit_0");
    // The screen is optional in the journal and is dereferenced below, so the test has to stop
    // here when it is missing.
    ASSERT_TRUE(taps[1].screen);
    EXPECT_TRUE(taps[1].screen->starts_with("orbit_")) << *taps[1].screen;
    EXPECT_EQ(taps[1].to, "battle") << "the tap missed the gem on " << *taps[1].screen;
    test::expect_fresh_capture_between_taps(battle.device().calls(), battle.journal_text());

    const auto claims = battle.events_of("claim");
    ASSERT_EQ(claims.size(), 2u);
    EXPECT_EQ(claims[0].payload["automation"], "static_gem");
    EXPECT_EQ(claims[1].payload["automation"], "moving_gem");
    auto rows = test::reopened_claims(battle);
    ASSERT_EQ(rows.size(), 2u);
    // The rows are put in the order of their ids so that row i can be compared with the i-th claim
    // event, whatever order the file gave them in.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    EXPECT_EQ(rows[0].automation_name, "static_gem");
    EXPECT_EQ(rows[0].template_name, "gem");
    EXPECT_EQ(rows[0].x, 540);
    EXPECT_EQ(rows[0].y, 1200);
    EXPECT_EQ(rows[0].gem_amount, 6);
    EXPECT_FALSE(rows[0].dry_run);
    EXPECT_EQ(rows[1].automation_name, "moving_gem");
    EXPECT_EQ(rows[1].gem_amount, 2);
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_EQ(json::Value(rows[i].id), claims[i].payload["claim_id"]);
}

// The gem's tap leads to a battle that gives way to the results after 2 s. The results have no
// hold, so nothing but the Retry tap can bring up the new run at wave 1.
TEST(RunEndedAndRestarted, OneRetryTapIntoTheNewRunAndOneRestartClaim) {
    test::write_battle_templates();
    test::write_run_flow_templates();
    test::BattleEngine battle(gem_scenario_config(false));
    cv::Rect box;
    const test::ResultsScreen results = test::results_screen();
    // The new run's battle at wave 1, its wave line where the HUD marker's top edge puts it.
    test::ScreenFrame new_run(test::screen_width, test::screen_height);
    test::paste_hud(new_run);
    test::paste_menu_button(new_run, false);
    // The marker's top edge as a fraction of the screen's height, 20 pixels above the 30 percent
    // line. For a height of 2400 that is 700 / 2400, about 0.292.
    const double marker_y = (test::screen_height * 0.30 - 20) / test::screen_height;
    test::paste_wave_lines(new_run.colour(), 1, 14, marker_y, test::screen_width - 120);
    battle.device().add_screen("battle_gem", test::static_gem_screen({540, 1200}, box));
    battle.device().add_screen("battle", test::battle_screen());
    battle.device().add_screen("results", results.image);
    battle.device().add_screen("wave_1", new_run.colour());
    battle.device().add_tap("battle_gem", test::grown(box, 10), "battle");
    battle.device().add_tap("results", test::rect_of(results.retry), "wave_1");
    test::Timeline timeline(battle.device(), battle.clock);
    timeline.hold("battle", 2s, "results");
    battle.device().set_start("battle_gem");
    battle.store_setting("automation.restart_run.enabled", true);
    battle.store_setting("automation.restart_run.settings", json::Value{{"delay_secs", 0.5}});
    battle.use_static_gem(7);
    battle.use_restart_run();
    battle.build();
    timeline.start();
    battle.start();

    ASSERT_TRUE(battle.wait_for_events("claim", 2)) << battle.journal_text();
    // Time for a second Retry tap or a second claim to show itself; without it the counts below
    // would be taken the moment the expected claims arrived.
    battle.clock->sleep_for(2s);
    battle.stop();
    timeline.stop();

    const auto taps = battle.taps();
    ASSERT_EQ(taps.size(), 2u) << battle.journal_text();
    EXPECT_EQ(moves_of(taps), "battle_gem>battle results>wave_1 ");
    test::expect_fresh_capture_between_taps(battle.device().calls(), battle.journal_text());
    const auto claims = battle.events_of("claim");
    ASSERT_EQ(claims.size(), 2u);
    EXPECT_EQ(claims[1].payload["automation"], "restart_run");
    auto rows = test::reopened_claims(battle);
    ASSERT_EQ(rows.size(), 2u);
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    EXPECT_EQ(rows[0].automation_name, "static_gem");
    EXPECT_EQ(rows[1].automation_name, "restart_run");
    EXPECT_EQ(rows[1].template_name, "run_retry");
    // A restart is stored as a claim like the gems but is worth none, so it must not add to the
    // gems collected.
    EXPECT_EQ(rows[1].gem_amount, 0);
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_EQ(json::Value(rows[i].id), claims[i].payload["claim_id"]);
}

// Two taps and two claim events must leave a single row in the file, and its id must be that of
// the second event. The screen is put back to orbit_0 by hand between the claims, as the first tap
// had ended the orbit on the plain battle.
TEST(ClaimsReadBack, ASecondMovingGemWithinThreeMinutesReplacesTheFirstRow) {
    test::write_battle_templates();
    test::BattleEngine battle(gem_scenario_config(true));
    battle.device().add_screen("battle", test::battle_screen());
    test::Timeline timeline(battle.device(), battle.clock);
    add_orbit(battle.device(), timeline);
    battle.device().set_start("orbit_0");
    battle.use_moving_gem();
    battle.build();
    timeline.start();
    battle.start();

    ASSERT_TRUE(battle.wait_for_events("claim", 1)) << battle.journal_text();
    // The gem comes round again.
    battle.device().set_screen("orbit_0");
    ASSERT_TRUE(battle.wait_for_events("claim", 2)) << battle.journal_text();
    battle.stop();
    timeline.stop();

    ASSERT_EQ(battle.taps().size(), 2u) << battle.journal_text();
    const auto claims = battle.events_of("claim");
    const auto rows = test::reopened_claims(battle);
    ASSERT_EQ(rows.size(), 1u) << "the store keeps the newer of two live moving gems";
    EXPECT_EQ(rows[0].automation_name, "moving_gem");
    EXPECT_EQ(rows[0].gem_amount, 2);
    EXPECT_EQ(json::Value(rows[0].id), claims[1].payload["claim_id"]);
}

// The tap rule is there so that a tap sent by mistake would change the screen. As none is sent,
// the gem stays in view and may be claimed again before the engine stops, which is why the number
// of rows has a lower bound only.
TEST(ClaimsReadBack, ADryRunStoresItsClaimsAsDryRunsWorthNothingAndSendsNothing) {
    test::write_battle_templates();
    test::BattleEngine battle(gem_scenario_config(false));
    cv::Rect box;
    battle.device().add_screen("battle", test::battle_screen());
    battle.device().add_screen("battle_gem", test::static_gem_screen({540, 1200}, box));
    battle.device().add_tap("battle_gem", test::grown(box, 10), "battle");
    battle.device().set_start("battle_gem");
    battle.store_setting("dry_run", true);
    battle.use_static_gem(7);
    battle.build();
    battle.start();

    ASSERT_TRUE(battle.wait_for_events("claim", 1)) << battle.journal_text();
    battle.stop();

    EXPECT_TRUE(battle.taps().empty()) << battle.journal_text();
    const auto rows = test::reopened_claims(battle);
    ASSERT_GE(rows.size(), 1u);
    for (const auto& row : rows) {
        EXPECT_EQ(row.automation_name, "static_gem");
        EXPECT_TRUE(row.dry_run);
        EXPECT_EQ(row.gem_amount, 0);
    }
    // Sets the last row against the first claim event. With more than one row this holds only
    // while reopened_claims lists the newest first.
    EXPECT_EQ(json::Value(rows.back().id), battle.events_of("claim")[0].payload["claim_id"]);
}

// The Demon tap brings up the results, so Demon Mode waits for an activation it cannot see while
// the restart already has its Retry button in view. The Retry tap must still come after Demon
// Mode's recovery.
TEST(TurnRule, TheRetryWaitsUntilDemonModeGivesUpItsUnseenActivation) {
    test::write_run_flow_templates();
    test::BattleEngine battle("moving_gem:\n  enabled: false\n");
    const test::RunFlowScreens screens;
    screens.add_to(battle.device());
    // The run ends under the Demon tap.
    battle.device().add_tap("ready", test::rect_of(screens.ready.demon), "results");
    battle.device().add_tap("results", test::rect_of(screens.results.retry), "new_run");
    battle.device().set_start("ready");
    battle.store_setting("automation.demon_mode.enabled", true);
    battle.store_setting("automation.restart_run.enabled", true);
    // The restart's own delay also has to pass, but the check that matters is the order of the
    // Retry tap and the recovery event at the end.
    battle.store_setting("automation.restart_run.settings", json::Value{{"delay_secs", 2}});
    battle.use_demon_mode(false);
    battle.use_restart_run();
    battle.build();
    battle.start();

    ASSERT_TRUE(battle.wait_for_events("claim", 1)) << battle.journal_text();
    battle.clock->sleep_for(2s);
    battle.stop();

    const auto taps = battle.taps();
    ASSERT_EQ(taps.size(), 2u) << battle.journal_text();
    EXPECT_EQ(moves_of(taps), "ready>results results>new_run ");
    const auto recoveries = battle.events_of("demon_mode_recovery");
    ASSERT_FALSE(recoveries.empty()) << battle.journal_text();
    EXPECT_EQ(recoveries[0].payload["reason"],
              "Demon Mode activation was not observed; no surrender sent");
    // The journal's start and the event's stamp are both steady-clock instants, so they can be
    // compared directly.
    EXPECT_GT(taps[1].start, recoveries[0].at) << "the retry went before Demon Mode gave up";
    test::expect_fresh_capture_between_taps(battle.device().calls(), battle.journal_text());
}

// A tap of the test's own through the input coordinator, on a spot no rule answers.
constexpr int foreign_x = 20;
// Together with foreign_x this also identifies the tap in the journal, so no automation's tap may
// fall on the same point.
constexpr int foreign_y = 2380;

// Recognises the tap by the last two words of its command line, compared as text: "20" and then
// "2380". The size check comes first because both words are indexed from the end.
bool is_foreign(const test::DeviceCall& tap) {
    return tap.argv.size() >= 2 && tap.argv[tap.argv.size() - 2] == std::to_string(foreign_x) &&
           tap.argv.back() == std::to_string(foreign_y);
}

// Whether a capture started after `after` and before `before`.
bool captured_between(const std::vector<test::DeviceCall>& calls,
                      std::chrono::steady_clock::time_point after,
                      std::chrono::steady_clock::time_point before) {
    // Goes by when a capture started, not when it ended: one begun before `after` may still show
    // the old screen even if it finished later. Both bounds are exclusive.
    return std::any_of(calls.begin(), calls.end(), [&](const test::DeviceCall& call) {
        return call.action.starts_with("screencap") && call.start > after && call.start < before;
    });
}

// Polls the captured log every 10 ms until at least `count` info lines match, and returns false
// once the battle deadline has passed. The count is looked at before the deadline, so a line that
// is already there succeeds at once.
bool wait_for_log(const common::LogCapture& log, std::string_view target, std::string_view text,
                  std::size_t count) {
    const auto until = std::chrono::steady_clock::now() + test::battle_deadline;
    while (log.count(common::LogLevel::info, target, text) < count) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(StaleFrame, AForeignTapDuringTheGemsDelayAbandonsItAndTheGemIsTappedAfresh) {
    test::write_battle_templates();
    // The capture is set up before the engine exists, so the first match cannot be logged unseen.
    common::LogCapture log;
    std::string config = gem_scenario_config(false);
    // Both searched texts are 18 characters long, and the replacements turn the zero delays into a
    // fixed 2 s, the window the foreign tap has to fall into. If gem_scenario_config spelled them
    // otherwise, find would return npos and replace would throw.
    config.replace(config.find("claim_delay_min: 0"), 18, "claim_delay_min: 2");
    config.replace(config.find("claim_delay_max: 0"), 18, "claim_delay_max: 2");
    test::BattleEngine battle(config);
    cv::Rect box;
    battle.device().add_screen("battle", test::battle_screen());
    battle.device().add_screen("battle_gem", test::static_gem_screen({540, 1200}, box));
    battle.device().add_tap("battle_gem", test::grown(box, 10), "battle");
    battle.device().set_start("battle_gem");
    battle.use_static_gem(7);
    battle.build();
    battle.start();

    constexpr const char* target = "app_lib::automations::gem_claim";
    // The match is logged before the delay has run out, so the tap that follows lands while the
    // gem's own tap is still pending.
    ASSERT_TRUE(wait_for_log(log, target, "Match found", 1)) << battle.journal_text();
    const json::Value foreign = adb::adb_tap("SIM123", foreign_x, foreign_y, false);
    ASSERT_EQ(foreign["ok"], true) << foreign.dump();
    ASSERT_TRUE(battle.wait_for_events("claim", 1)) << battle.journal_text();
    battle.stop();

    // One match for the attempt that was given up and one for the attempt that tapped. A single
    // match would mean that the old position was tapped after the delay regardless.
    EXPECT_EQ(log.count(common::LogLevel::info, target, "Match found"), 2u)
        << "the delay abandoned, the gem found afresh";
    const auto taps = battle.taps();
    ASSERT_EQ(taps.size(), 2u) << battle.journal_text();
    ASSERT_TRUE(is_foreign(taps[0])) << battle.journal_text();
    ASSERT_TRUE(taps[0].end);
    EXPECT_EQ(taps[1].to, "battle");
    // The second tap must rest on a picture begun after the foreign tap had ended, not on the one
    // from before the delay.
    EXPECT_TRUE(captured_between(battle.device().calls(), *taps[0].end, taps[1].start))
        << battle.journal_text();
    test::expect_fresh_capture_between_taps(battle.device().calls(), battle.journal_text());
}

// Here the cycle's taps do have rules, so the Nuke is confirmed and the chain towards the exit
// begins. The foreign tap changes no screen; what must break the chain is the input itself.
TEST(StaleFrame, AForeignTapDuringTheChainInterruptsFarmNuke) {
    test::write_run_flow_templates();
    test::BattleEngine battle("moving_gem:\n  enabled: false\n");
    const test::NukeFlowScreens screens;
    screens.add_to(battle.device());
    screens.add_cycle_taps(battle.device());
    battle.device().set_start("nuke_ready");
    battle.store_setting("automation.farm_nuke.enabled", true);
    battle.store_setting("automation.farm_nuke.settings",
                         json::Value{{"nuke_delay_secs", 0}, {"click_delay_secs", 1}});
    battle.use_farm_nuke();
    battle.build();
    battle.start();

    // The chain begins once the Nuke is confirmed; the menu button is tapped on its second
    // sighting, which the foreign tap comes before.
    ASSERT_TRUE(battle.wait_for_events("farm_nuke_activation_confirmed", 1))
        << battle.journal_text();
    const json::Value foreign = adb::adb_tap("SIM123", foreign_x, foreign_y, false);
    ASSERT_EQ(foreign["ok"], true) << foreign.dump();
    ASSERT_TRUE(battle.sink->wait([](const std::vector<test::StampedEvent>& events) {
        return std::any_of(events.begin(), events.end(), [](const test::StampedEvent& event) {
            return event.payload.value("event", "") == "farm_nuke_recovery";
        });
    })) << battle.journal_text();
    battle.stop();

    // The first recovery is the one examined, so an earlier one for another reason would fail the
    // check of the reason too.
    const auto recovery = battle.events_of("farm_nuke_recovery")[0];
    EXPECT_EQ(recovery.payload["reason"],
              "Other input interrupted Farm Nuke; reacquiring current screen");
    const auto taps = battle.taps();
    // The Nuke's own tap comes before the foreign one, and others might, so it is searched for and
    // not taken from a fixed place.
    const auto foreign_tap =
        std::find_if(taps.begin(), taps.end(), [](const auto& tap) { return is_foreign(tap); });
    ASSERT_NE(foreign_tap, taps.end());
    ASSERT_TRUE(foreign_tap->end);
    // The engine is stopped soon after the recovery, so there may be no later tap and the loop may
    // not run. Any that did go out needs a capture begun after the foreign tap ended.
    for (auto tap = std::next(foreign_tap); tap != taps.end(); ++tap)
        EXPECT_TRUE(captured_between(battle.device().calls(), *foreign_tap->end, tap->start))
            << battle.journal_text();
    test::expect_fresh_capture_between_taps(battle.device().calls(), battle.journal_text());
}

TEST(StaleFrame, NothingIsTappedWhileAManualGestureIsHeld) {
    test::write_battle_templates();
    test::BattleEngine battle(gem_scenario_config(false));
    cv::Rect box;
    battle.device().add_screen("battle", test::battle_screen());
    battle.device().add_screen("battle_gem", test::static_gem_screen({540, 1200}, box));
    battle.device().add_tap("battle_gem", test::grown(box, 10), "battle");
    battle.device().set_start("battle_gem");
    battle.use_static_gem(7);
    battle.build();
    test::RecordingControlWriter writer;
    // The touch goes down before the engine starts, so no automation can send a tap ahead of it.
    // The last argument marks the gesture as held, and the call with false below ends it.
    ASSERT_TRUE(adb::send_manual_control(writer, "touch down", true));
    battle.start();

    // Captures over 4 s with the touch held.
    const auto held_from = std::chrono::steady_clock::now();
    // Waiting for a capture begun more than 4 s into the hold shows that the engine kept looking
    // at the gem all that time. Without it, an empty list of taps could simply mean an engine that
    // had not started yet. The upper bound is left open.
    ASSERT_TRUE(battle.wait_for_calls([&](const std::vector<test::DeviceCall>& calls) {
        return captured_between(calls, held_from + 4s,
                                std::chrono::steady_clock::time_point::max());
    })) << battle.journal_text();
    EXPECT_TRUE(battle.taps().empty()) << battle.journal_text();
    // Read before the touch is lifted, so that a capture begun straight after the release is sure
    // to count as later.
    const auto released = std::chrono::steady_clock::now();
    ASSERT_TRUE(adb::send_manual_control(writer, "touch up", false));
    ASSERT_TRUE(battle.wait_for_events("claim", 1)) << battle.journal_text();
    battle.stop();

    const auto taps = battle.taps();
    // One tap after the release: the taps held back during the gesture must not have been queued
    // up and sent together.
    ASSERT_EQ(taps.size(), 1u) << battle.journal_text();
    EXPECT_EQ(taps[0].to, "battle");
    EXPECT_TRUE(captured_between(battle.device().calls(), released, taps[0].start))
        << battle.journal_text();
}

}  // namespace
}  // namespace corvane::automations
