// restart_run end to end: the real automation in the whole engine on the real clock, over the
// simulated game's results screen drawn by the run-screen builders. The retry is tapped once, the
// tap leads to the battle, and the restart is stored and re-emitted with its claim id.

#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "db/claims.hpp"
#include "game_controls/run_screen_templates.hpp"
#include "support/run_screens.hpp"
#include "support/screen_templates.hpp"
#include "support/simulated_game/battle_engine.hpp"
#include "support/templates_folder.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;

TEST(RestartRunOnDevice, TheRetryIsTappedOnceAndTheRestartStored) {
    const auto& folder = test::templates_folder();
    cv::imwrite((folder / "stats.png").string(), test::stats_template());
    test::write_template("missions_menu_closed.png");
    test::write_run_screen_templates(folder);
    game_controls::run_screen_templates().reset_for_tests();

    test::BattleEngine battle("moving_gem:\n  enabled: false\n");
    test::ScreenFrame battle_screen(1080, 2400);
    test::paste_hud(battle_screen);
    test::paste_menu_button(battle_screen, false);
    test::ScreenFrame results_screen(1080, 2400);
    const test::ResultsBoxes results = test::paste_results(results_screen);
    battle.device().add_screen("battle", battle_screen.colour());
    battle.device().add_screen("results", results_screen.colour());
    battle.device().set_start("results");
    const common::Bounds& retry = results.retry;
    battle.device().add_tap("results", cv::Rect(retry.x, retry.y, retry.width, retry.height),
                            "battle");
    battle.store_setting("automation.restart_run.enabled", true);
    battle.store_setting("automation.restart_run.settings", json::Value{{"delay_secs", 0.5}});
    battle.use_restart_run();
    battle.build();
    ASSERT_TRUE(battle.registry.automation("restart_run").enabled());
    battle.start();

    ASSERT_TRUE(battle.wait_for_events("claim", 1)) << battle.journal_text();
    // A while on the battle screen: nothing more is tapped.
    battle.clock->sleep_for(2s);
    battle.stop();

    const std::vector<test::DeviceCall> taps = battle.taps();
    ASSERT_EQ(taps.size(), 1u) << battle.journal_text();
    EXPECT_EQ(taps[0].screen, "results");
    EXPECT_EQ(taps[0].to, "battle");
    const json::Value claim = battle.events_of("claim")[0].payload;
    EXPECT_EQ(claim["automation"], "restart_run");
    EXPECT_EQ(claim["gem_type"], "restart");
    EXPECT_TRUE(claim["claim_id"].is_number_integer()) << claim.dump();
    EXPECT_EQ(claim["x"], retry.x + retry.width / 2);
    EXPECT_EQ(claim["y"], retry.y + retry.height / 2);

    // The file as another connection reads it.
    auto reopened = battle.files.open();
    auto rows = db::list_claims(*reopened, -1, 0);
    ASSERT_TRUE(rows.has_value()) << rows.error();
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].automation_name, "restart_run");
    EXPECT_EQ((*rows)[0].gem_type, "restart");
    EXPECT_EQ((*rows)[0].template_name, "run_retry");
    EXPECT_EQ((*rows)[0].gem_amount, 0);
    EXPECT_EQ(json::Value((*rows)[0].id), claim["claim_id"]);
}

}  // namespace
}  // namespace corvane::automations
