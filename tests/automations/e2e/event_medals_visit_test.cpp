// claim_event_medals in the whole engine on the simulated game beside restart_run and nuke_fleet:
// real capture, the missions reader and the event-missions observer with the real OCR over drawn
// screens, a real database file, on the real clock. One visit: the badged menu, the event entry,
// the missions tab, the claim proven by the medal total, the list swept to its top and scanned to
// its bottom, the return and the menu closed, in that order; and a battle's results screen that
// shows mid-visit, which ends the visit and lets restart_run's retry follow.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "automations/claims/claim_event_medals.hpp"
#include "automations/claims/claim_store.hpp"
#include "db/settings.hpp"
#include "game_controls/event_missions_templates.hpp"
#include "game_controls/run_screen_templates.hpp"
#include "support/real_ocr.hpp"
#include "support/simulated_game/battle_engine.hpp"
#include "support/simulated_game/event_screens.hpp"
#include "support/simulated_game/run_flow_screens.hpp"
#include "test_paths.hpp"

namespace corvane::automations {
namespace {

// Two tests that share one sequence: templates are written, the device is given screens and tap
// areas, settings and builders go in, then build, start, a wait for the visit's last expected tap,
// and stop. Checks come after the stop, against the device's journal, the recorded events and
// either the stored progress or the automation's status. The gesture lists are compared whole, so
// a stray, missing or reordered tap or swipe from any enabled automation fails the test. This key
// is where the claim's progress is read back from the database.
const std::string kMedalsProgress = "automation.claim_event_medals.progress.SIM123";

// The device's taps and swipes, each as the screen it left and the one it showed.
std::vector<std::string> medal_visit_gestures(test::BattleEngine& battle) {
    std::vector<std::string> out;
    for (const auto& call : battle.device().calls()) {
        // The journal holds other calls too, and their number varies with timing; dropping them
        // leaves a list that can be compared exactly.
        if (call.action != "tap" && call.action != "swipe")
            continue;
        // A gesture with no recorded screen prints "?", so a tap that led nowhere stays visible in
        // the list instead of vanishing.
        out.push_back(call.action + " " + call.screen.value_or("?") + " -> " +
                      call.to.value_or("?"));
    }
    return out;
}

TEST(EventMedalsOnTheSimulatedGame, AVisitClaimsProvesScansAndReturnsInOrder) {
    test::use_built_ocr_helper(CORVANE_EXECUTABLE, CORVANE_BUILT_OCR_DIR);
    test::write_event_visit_templates();

    // The moving gem is switched off because the expected lists leave no room for gestures of its
    // own.
    test::BattleEngine battle("moving_gem:\n  enabled: false\n");
    test::add_event_visit_screens(battle.device());
    battle.store_setting("automation.restart_run.enabled", true);
    battle.store_setting("automation.nuke_fleet.enabled", true);
    battle.store_setting("automation.claim_event_medals.enabled", true);
    battle.use_restart_run();
    battle.use_nuke_fleet();
    // The store is built over the engine's own database, which is what lets the test read the
    // progress back through battle.database. The lambda holds battle by reference, so battle must
    // outlive the registry's use of it.
    battle.registry.builders["claim_event_medals"] = [&battle](const engine::RegistryParts& parts) {
        return make_claim_event_medals(battle.clock, battle.port,
                                       std::make_shared<DatabaseClaimStore>(parts.db));
    };
    battle.build();
    battle.start();

    // Reaching game_plain is the last step of the visit, so once this tap is journalled the whole
    // list is complete. Waiting for an earlier step, such as the claim, would stop the engine
    // before the sweep and the return.
    ASSERT_TRUE(battle.wait_for_calls([](const std::vector<test::DeviceCall>& calls) {
        for (const auto& call : calls)
            if (call.action == "tap" && call.to == std::optional<std::string>("game_plain"))
                return true;
        return false;
    })) << battle.journal_text();
    // Stopped before the checks, so neither the journal nor the events grow while they are
    // compared.
    battle.stop();

    // A swipe that leaves the screen as it was marks an end of the list: event_top -> event_top is
    // the top, and event_done -> event_done the bottom. The claim comes before both sweeps, and
    // closing the event lands on menu_plain, which still needs its own tap to reach the game.
    EXPECT_EQ(medal_visit_gestures(battle), (std::vector<std::string>{
                                                "tap game -> menu",
                                                "tap menu -> event_other",
                                                "tap event_other -> event_claim",
                                                "tap event_claim -> event_done",
                                                "swipe event_done -> event_top",
                                                "swipe event_top -> event_top",
                                                "swipe event_top -> event_done",
                                                "swipe event_done -> event_done",
                                                "tap event_done -> menu_plain",
                                                "tap menu_plain -> game_plain",
                                            }))
        << battle.journal_text();
    const auto confirmed = battle.events_of("event_medals_reward_confirmed");
    ASSERT_EQ(confirmed.size(), 1u);
    // The payload is compared as whole text, so an added or missing field fails too. A balance of
    // 1250 with 50 medals claimed means a total of 1200 before the claim.
    EXPECT_EQ(json::to_compact_text(confirmed[0].payload),
              R"({"automation":"claim_event_medals","balance":1250,)"
              R"("event":"event_medals_reward_confirmed","medals":50,"quest":"Defeat 50 bosses",)"
              R"("tier":2})");
    EXPECT_TRUE(battle.events_of("event_medals_recovery").empty());
    const auto stored = db::get_setting(*battle.database, kMedalsProgress);
    // Two levels are checked: the outer one that the read succeeded, the inner one that a value is
    // stored. Both must hold before the double dereference below.
    ASSERT_TRUE(stored && *stored);
    // A null pending means the proven claim left no open intent behind for a later visit to
    // settle.
    EXPECT_EQ(json::to_compact_text(**stored), R"({"pending":null})");
    game_controls::event_missions_templates().reset_for_tests();
}

TEST(EventMedalsOnTheSimulatedGame, TheResultsScreenMidVisitEndsItAndTheRetryFollows) {
    test::use_built_ocr_helper(CORVANE_EXECUTABLE, CORVANE_BUILT_OCR_DIR);
    test::write_run_flow_templates();
    test::write_event_visit_templates();
    // Reset after the files are written, so templates held from an earlier test are not used in
    // place of these.
    game_controls::run_screen_templates().reset_for_tests();

    test::BattleEngine battle("moving_gem:\n  enabled: false\n");
    auto& device = battle.device();
    device.add_screen("game", test::event_game_screen(true).colour());
    device.add_screen("menu", test::event_menu_screen(true).colour());
    device.add_screen("event_other",
                      test::event_page_screen(false, "1,200", std::nullopt).colour());
    const test::ResultsScreen results = test::results_screen();
    device.add_screen("results", results.image);
    device.add_screen("new_run", test::demon_battle_screen(test::DemonShows::absent).image);
    device.set_start("game");
    device.add_tap("game", test::event_menu_button, "menu");
    device.add_tap("menu", test::event_entry_star, "event_other");
    // The run ended while the tab was being selected: the game shows its results.
    device.add_tap("event_other", test::event_missions_tab, "results");
    // Only the retry button's box leads on to new_run, so arriving there shows that the retry
    // itself was hit.
    device.add_tap("results", test::rect_of(results.retry), "new_run");
    battle.store_setting("automation.restart_run.enabled", true);
    // Half a second keeps the wait for the retry short.
    battle.store_setting("automation.restart_run.settings", json::Value{{"delay_secs", 0.5}});
    battle.store_setting("automation.nuke_fleet.enabled", true);
    battle.store_setting("automation.claim_event_medals.enabled", true);
    battle.use_restart_run();
    battle.use_nuke_fleet();
    battle.registry.builders["claim_event_medals"] = [&battle](const engine::RegistryParts& parts) {
        return make_claim_event_medals(battle.clock, battle.port,
                                       std::make_shared<DatabaseClaimStore>(parts.db));
    };
    battle.build();
    battle.start();

    // The retry is the last expected gesture, and it can only come after the visit has met the
    // results screen.
    ASSERT_TRUE(battle.wait_for_calls([](const std::vector<test::DeviceCall>& calls) {
        for (const auto& call : calls)
            if (call.action == "tap" && call.to == std::optional<std::string>("new_run"))
                return true;
        return false;
    })) << battle.journal_text();
    battle.stop();

    // No swipe and no closing tap appears: once the results show, the visit sends nothing more,
    // and the next tap is the retry.
    EXPECT_EQ(medal_visit_gestures(battle), (std::vector<std::string>{
                                                "tap game -> menu",
                                                "tap menu -> event_other",
                                                "tap event_other -> results",
                                                "tap results -> new_run",
                                            }))
        << battle.journal_text();
    // Asserted rather than expected, because the next line indexes the first event.
    ASSERT_EQ(battle.events_of("claim").size(), 1u);
    EXPECT_EQ(battle.events_of("claim")[0].payload["automation"], "restart_run");
    EXPECT_TRUE(battle.events_of("event_medals_reward_confirmed").empty());
    // The engine has stopped: its thread no longer steps the claim.
    const json::Value status = battle.registry.automation("claim_event_medals").status_snapshot();
    // The visit ended in a cooldown with a note, not in a claim waiting for proof.
    EXPECT_EQ(status["state"], "cooldown") << status.dump();
    EXPECT_EQ(status["note"], "Event screen is no longer open; back in the game");
    game_controls::event_missions_templates().reset_for_tests();
    game_controls::run_screen_templates().reset_for_tests();
}

}  // namespace
}  // namespace corvane::automations
