// farm_nuke's cycle on the simulated game: the Nuke tapped and seen gone, the run menu opened, the
// run exited and surrendered, the results' retry tapped and the new run's Nuke seen ready, twice
// over. The order comes from the device's journal and the recorded events.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "automations/e2e/scenario_checks.hpp"
#include "game_controls/run_screen_templates.hpp"
#include "support/run_screens.hpp"
#include "support/screen_templates.hpp"
#include "support/simulated_game/battle_engine.hpp"
#include "support/templates_folder.hpp"

namespace corvane::automations {
namespace {

// Draws five screens and links them by taps into a ring, ready, spent, menu, exit, results and
// back to ready, so the same setup serves any number of cycles. The boxes returned while drawing
// become the tap areas, which is what this conversion is for, so screens must be drawn before
// their taps are added. The engine runs until two cycles are confirmed; the test then compares the
// start of the tap, event and action lists, since a further cycle may already have begun.
cv::Rect rect_of(const common::Bounds& box) {
    return cv::Rect(box.x, box.y, box.width, box.height);
}

TEST(FarmCycle, TheNukeThenTheExitChainAndTheNewRunCountACycle) {
    const auto& folder = test::templates_folder();
    cv::imwrite((folder / "stats.png").string(), test::stats_template());
    test::write_template("missions_menu_closed.png");
    test::write_template("missions_menu_close.png");
    test::write_run_screen_templates(folder);
    // Comes after the template files are written, so that templates loaded by an earlier test are
    // dropped.
    game_controls::run_screen_templates().reset_for_tests();

    test::BattleEngine battle("moving_gem:\n  enabled: false\n");
    // The box pointers are outputs and may be null. A box is filled only if its control is drawn:
    // nuke stays untouched unless nuke_ready is set, and exit unless menu_open is.
    auto battle_screen = [](bool nuke_ready, bool menu_open, common::Bounds* nuke,
                            common::Bounds* menu, common::Bounds* exit) {
        test::ScreenFrame screen(1080, 2400);
        test::paste_hud(screen);
        const common::Bounds button = test::paste_menu_button(screen, menu_open);
        if (menu)
            *menu = button;
        if (nuke_ready) {
            const common::Bounds box =
                test::paste_ringed(screen, "nuke.png", 480, 1940, test::ring_green);
            if (nuke)
                *nuke = box;
        }
        if (menu_open) {
            const common::Bounds box = test::paste_control(screen, "run_exit.png", 400, 1300);
            if (exit)
                *exit = box;
        }
        // The clone gives the caller pixels of its own, independent of the local frame.
        return screen.colour().clone();
    };
    common::Bounds nuke, menu, exit;
    battle.device().add_screen("ready", battle_screen(true, false, &nuke, nullptr, nullptr));
    // The menu box is taken from this screen because this is where the button is tapped, with the
    // menu still closed.
    battle.device().add_screen("spent", battle_screen(false, false, nullptr, &menu, nullptr));
    battle.device().add_screen("menu", battle_screen(false, true, nullptr, nullptr, &exit));
    test::ScreenFrame dialog(1080, 2400);
    const test::ExitBoxes boxes = test::paste_exit_dialog(dialog);
    battle.device().add_screen("exit", dialog.colour());
    test::ScreenFrame results(1080, 2400);
    const test::ResultsBoxes retry = test::paste_results(results);
    battle.device().add_screen("results", results.colour());
    battle.device().set_start("ready");
    battle.device().add_tap("ready", rect_of(nuke), "spent");
    battle.device().add_tap("spent", rect_of(menu), "menu");
    battle.device().add_tap("menu", rect_of(exit), "exit");
    battle.device().add_tap("exit", rect_of(boxes.surrender), "results");
    // Closes the ring: the retry shows the ready Nuke again, which both confirms the first cycle
    // and starts the second.
    battle.device().add_tap("results", rect_of(retry.retry), "ready");

    battle.store_setting("automation.farm_nuke.enabled", true);
    battle.store_setting("automation.farm_nuke.settings",
                         json::Value{{"nuke_delay_secs", 0}, {"click_delay_secs", 1}});
    battle.use_farm_nuke();
    battle.build();
    // Checked before the start, so a setting that did not take effect fails here and not as a
    // timeout below.
    ASSERT_TRUE(battle.registry.automation("farm_nuke").enabled());
    battle.start();

    // Two cycles of five taps each mean at least ten taps are in the journal by the time this
    // returns.
    ASSERT_TRUE(battle.wait_for_events("farm_nuke_cycle_confirmed", 2)) << battle.journal_text();
    battle.stop();
    test::expect_fresh_capture_between_taps(battle.device().calls(), battle.journal_text());

    std::vector<std::string> moves;
    for (const auto& tap : battle.taps())
        moves.push_back(tap.screen.value_or("-") + ">" + tap.to.value_or("-"));
    const std::vector<std::string> cycle{"ready>spent", "spent>menu", "menu>exit", "exit>results",
                                         "results>ready"};
    std::vector<std::string> two = cycle;
    two.insert(two.end(), cycle.begin(), cycle.end());
    // Guards the begin() + 10 below. More than ten is allowed, because the engine may tap again
    // between the second confirmation and the stop.
    ASSERT_GE(moves.size(), two.size()) << battle.journal_text();
    EXPECT_EQ(std::vector<std::string>(moves.begin(), moves.begin() + 10), two)
        << battle.journal_text();

    std::vector<std::string> kinds;
    for (const auto& event : battle.sink->events()) {
        // Payloads without an "event" field read as empty text and match none of the kinds.
        const std::string kind = event.payload.value("event", "");
        // Recoveries are collected although none is expected: one among the first four entries
        // would displace a confirmation and fail the comparison.
        if (kind == "farm_nuke_activation_confirmed" || kind == "farm_nuke_cycle_confirmed" ||
            kind == "farm_nuke_recovery")
            kinds.push_back(kind + (event.payload.contains("cycles")
                                        ? " " + event.payload["cycles"].dump()
                                        : ""));
    }
    // The count is part of the text, so the cycles must be numbered 1 then 2, each after its own
    // activation.
    EXPECT_EQ(std::vector<std::string>(kinds.begin(), kinds.begin() + 4),
              (std::vector<std::string>{
                  "farm_nuke_activation_confirmed", "farm_nuke_cycle_confirmed 1",
                  "farm_nuke_activation_confirmed", "farm_nuke_cycle_confirmed 2"}));
    std::vector<std::string> actions;
    for (const auto& event : battle.events_of("farm_nuke_action"))
        actions.push_back(event.payload["action"].get<std::string>());
    ASSERT_GE(actions.size(), 5u);
    // The first cycle's actions pair with its five taps in order, from activate_nuke for
    // ready>spent to restart for results>ready.
    EXPECT_EQ(std::vector<std::string>(actions.begin(), actions.begin() + 5),
              (std::vector<std::string>{"activate_nuke", "open_menu", "exit_battle", "surrender",
                                        "restart"}));
}

}  // namespace
}  // namespace corvane::automations
