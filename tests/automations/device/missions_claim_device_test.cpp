// The daily missions claim in the whole engine on the simulated game, beside restart_run and
// nuke_fleet, template mode and the real OCR: one visit opens the badged menu and its Missions
// entry, claims the daily mission, proves it by the count "13/35", claims milestone 10, skips its
// splash, proves it on the ribbon, swipes on to the last milestones and leaves through the return
// control and the menu button; a results screen in the middle of a visit ends it, and restart_run
// retries the run.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "automations/claims/claim_daily_missions.hpp"
#include "automations/claims/claim_store.hpp"
#include "db/settings.hpp"
#include "engine/control.hpp"
#include "support/real_ocr.hpp"
#include "support/simulated_game/battle_engine.hpp"
#include "support/simulated_game/missions_screens.hpp"
#include "support/simulated_game/run_flow_screens.hpp"
#include "support/templates_folder.hpp"
#include "test_paths.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;

void use_claim_daily_missions(test::BattleEngine& battle) {
    battle.registry.builders["claim_daily_missions"] =
        [clock = battle.clock, port = battle.port](const engine::RegistryParts& parts) {
            return make_claim_daily_missions(clock, port,
                                             std::make_shared<DatabaseClaimStore>(parts.db));
        };
    battle.store_setting("automation.claim_daily_missions.enabled", true);
}

// The device's taps and swipes as "tap on -> to" / "swipe on -> to", in order.
std::vector<std::string> missions_gestures(test::BattleEngine& battle) {
    std::vector<std::string> out;
    for (const auto& call : battle.device().calls()) {
        if (call.action != "tap" && call.action != "swipe")
            continue;
        out.push_back(call.action + " " + call.screen.value_or("-") + " -> " +
                      call.to.value_or("-"));
    }
    return out;
}

TEST(MissionsClaimOnDevice, OneVisitClaimsTheDailyMissionAndAMilestoneOnceEachInOrder) {
    test::use_built_ocr_helper(CORVANE_EXECUTABLE, CORVANE_BUILT_OCR_DIR);
    (void)test::templates_folder();
    test::write_missions_templates();

    test::BattleEngine battle("moving_gem:\n  enabled: false\n");
    const test::MissionsScreens screens;
    screens.add_to(battle.device());
    battle.use_restart_run();
    battle.store_setting("automation.restart_run.enabled", true);
    battle.use_nuke_fleet();
    battle.store_setting("automation.nuke_fleet.enabled", true);
    use_claim_daily_missions(battle);
    battle.build();
    battle.start();

    const bool back = battle.wait_for_calls([](const std::vector<test::DeviceCall>& calls) {
        return std::any_of(calls.begin(), calls.end(), [](const test::DeviceCall& call) {
            return call.action == "tap" && call.to == std::optional<std::string>("game_done");
        });
    });
    ASSERT_TRUE(back) << battle.journal_text();
    // The visit ends on the closed menu: the engine's next steps find it in its cooldown.
    ASSERT_TRUE(battle.wait_for_events("missions_reward_confirmed", 2)) << battle.journal_text();
    battle.stop();

    std::vector<std::string> taps;
    for (const auto& gesture : missions_gestures(battle))
        if (gesture.starts_with("tap"))
            taps.push_back(gesture);
    EXPECT_EQ(taps, (std::vector<std::string>{
                        "tap game -> menu",
                        "tap menu -> missions_12",
                        "tap missions_12 -> missions_13",
                        "tap missions_13 -> splash",
                        "tap splash -> missions_claimed",
                        "tap missions_later -> menu_done",
                        "tap menu_done -> game_done",
                    }))
        << battle.journal_text();
    const auto all = missions_gestures(battle);
    EXPECT_NE(std::find(all.begin(), all.end(), "swipe missions_claimed -> missions_later"),
              all.end())
        << battle.journal_text();

    const auto confirmed = battle.events_of("missions_reward_confirmed");
    ASSERT_EQ(confirmed.size(), 2u);
    EXPECT_EQ(json::to_compact_text(confirmed[0].payload),
              R"({"automation":"claim_daily_missions","completed":13,)"
              R"("event":"missions_reward_confirmed","kind":"daily"})");
    EXPECT_EQ(json::to_compact_text(confirmed[1].payload),
              R"({"automation":"claim_daily_missions","event":"missions_reward_confirmed",)"
              R"("kind":"weekly","milestone":10})");

    const auto stored =
        db::get_setting(*battle.database, "automation.claim_daily_missions.progress.SIM123");
    ASSERT_TRUE(stored && *stored);
    EXPECT_TRUE((**stored)["pending"].is_null()) << json::to_compact_text(**stored);
    EXPECT_TRUE(battle.events_of("missions_recovery").empty());
}

// The status snapshot of `id` from the engine's descriptors.
json::Value missions_claim_status(test::BattleEngine& battle, std::string_view id) {
    auto held = battle.engine->lock_ignoring_poison();
    for (const auto& descriptor : engine::list_automation_descriptors(*held))
        if (descriptor["name"] == id)
            return descriptor["status"];
    return nullptr;
}

TEST(MissionsClaimOnDevice, AResultsScreenMidVisitEndsItAndRestartRunRetries) {
    test::use_built_ocr_helper(CORVANE_EXECUTABLE, CORVANE_BUILT_OCR_DIR);
    (void)test::templates_folder();
    test::write_run_flow_templates();
    test::write_missions_templates();

    test::BattleEngine battle("moving_gem:\n  enabled: false\n");
    const test::MissionsScreens screens;
    screens.add_to(battle.device());
    const test::ResultsScreen results = test::results_screen();
    battle.device().add_screen("results", results.image);
    battle.device().add_tap("results", test::rect_of(results.retry), "game_done");
    battle.use_restart_run();
    battle.store_setting("automation.restart_run.enabled", true);
    battle.use_nuke_fleet();
    battle.store_setting("automation.nuke_fleet.enabled", true);
    use_claim_daily_missions(battle);
    battle.build();
    battle.start();

    // The run ends while the daily claim waits for its proof.
    ASSERT_TRUE(battle.wait_for_calls([](const std::vector<test::DeviceCall>& calls) {
        return std::any_of(calls.begin(), calls.end(), [](const test::DeviceCall& call) {
            return call.action == "tap" && call.to == std::optional<std::string>("missions_13");
        });
    })) << battle.journal_text();
    battle.device().set_screen("results");
    ASSERT_TRUE(battle.wait_for_calls([](const std::vector<test::DeviceCall>& calls) {
        return std::any_of(calls.begin(), calls.end(), [](const test::DeviceCall& call) {
            return call.action == "tap" && call.screen == std::optional<std::string>("results");
        });
    })) << battle.journal_text();
    const json::Value status = missions_claim_status(battle, "claim_daily_missions");
    battle.stop();

    // The only tap on the results screen is restart_run's retry; the claim tapped nothing there.
    std::vector<std::string> on_results;
    for (const auto& gesture : missions_gestures(battle))
        if (gesture.find(" results ") != std::string::npos)
            on_results.push_back(gesture);
    EXPECT_EQ(on_results, (std::vector<std::string>{"tap results -> game_done"}))
        << battle.journal_text();
    EXPECT_EQ(status["state"], "cooldown") << status.dump();
    EXPECT_EQ(status["note"], "Missions screen is no longer open; back in the game")
        << status.dump();
}

}  // namespace
}  // namespace corvane::automations
