// The daily gems claim in the whole engine on the simulated game, beside the battle automations:
// real capture, workers, the store reader with the real OCR and a real database file, on the real
// clock. Every screen is drawn by the tests from their own templates and texts; the order comes
// from the device's journal, and nothing is timed.

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "adb/input_coordinator.hpp"
#include "automations/claims/daily_gems_progress.hpp"
#include "automations/e2e/scenario_checks.hpp"
#include "db/settings.hpp"
#include "support/real_ocr.hpp"
#include "support/simulated_game/battle_engine.hpp"
#include "support/simulated_game/screens.hpp"
#include "support/simulated_game/store_screens.hpp"
#include "test_paths.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;

const std::string kDailyProgressKey = "automation.claim_daily_gems.progress.SIM123";

// The device's taps and swipes, as "screen>to" in order.
std::vector<std::string> store_moves(const std::vector<test::DeviceCall>& calls) {
    std::vector<std::string> out;
    for (const auto& call : calls)
        if (call.action == "tap" || call.action == "swipe")
            out.push_back(call.action + " " + call.screen.value_or("-") + ">" +
                          call.to.value_or("-"));
    return out;
}

// The claim beside restart_run, static_gem and nuke_fleet, all enabled, on the store's screens
// from `start`.
struct StoreStory {
    explicit StoreStory(const char* start) {
        test::use_built_ocr_helper(CORVANE_EXECUTABLE, CORVANE_BUILT_OCR_DIR);
        test::write_battle_templates();
        test::write_store_templates();
        screens.add_to(battle.device());
        screens.add_visit_rules(battle.device());
        battle.device().set_start(start);
        battle.store_setting("automation.claim_daily_gems.enabled", true);
        battle.store_setting("automation.restart_run.enabled", true);
        battle.store_setting("automation.nuke_fleet.enabled", true);
        battle.use_restart_run();
        battle.use_static_gem();
        battle.use_nuke_fleet();
        battle.use_claim_daily_gems();
    }

    std::optional<json::Value> record() {
        auto stored = db::get_setting(*battle.database, kDailyProgressKey);
        return stored ? *stored : std::nullopt;
    }

    test::BattleEngine battle{
        "static_gem:\n  enabled: true\n  claim_delay_min: 0\n"
        "  claim_delay_max: 0\n" +
        test::static_gem_templates_yaml() + "moving_gem:\n  enabled: false\n"};
    const test::StoreScreens screens;
};

TEST(DailyGemsStory, AClaimFromTheBadgedCartBackToTheGame) {
    StoreStory story("home_badged");
    auto& battle = story.battle;
    battle.build();
    battle.start();
    ASSERT_TRUE(battle.wait_for_events("claim", 1)) << battle.journal_text();
    ASSERT_TRUE(battle.wait_for_calls([](const std::vector<test::DeviceCall>& calls) {
        return std::any_of(calls.begin(), calls.end(), [](const auto& call) {
            return call.action == "tap" && call.to == "home";
        });
    })) << battle.journal_text();
    // The cart without its badge, then a cooldown: nothing more is sent.
    battle.clock->sleep_for(4s);
    battle.stop();

    EXPECT_EQ(store_moves(battle.device().calls()),
              (std::vector<std::string>{"tap home_badged>store_top", "swipe store_top>store_top",
                                        "swipe store_top>store_offer", "tap store_offer>popup",
                                        "tap popup>store_spent", "tap store_spent>home"}))
        << battle.journal_text();
    const auto claims = battle.events_of("claim");
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_EQ(claims[0].payload["automation"], "claim_daily_gems");
    EXPECT_EQ(claims[0].payload["gem_amount"], 50);
    EXPECT_TRUE(claims[0].payload["claim_id"].is_number_integer());
    const auto rows = test::reopened_claims(battle);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, claims[0].payload["claim_id"].get<std::int64_t>());
    EXPECT_EQ(rows[0].gem_amount, 50);
    EXPECT_EQ(rows[0].template_name, "daily_free_offer.png");

    const auto record = story.record();
    ASSERT_TRUE(record) << "no progress stored";
    EXPECT_EQ((*record)["checkpoint"], "consumed");
    EXPECT_EQ((*record)["gem_amount"], 50);
    const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    const std::int64_t available = (*record)["next_available_at"].get<std::int64_t>();
    EXPECT_NEAR(static_cast<double>(available), static_cast<double>(now + 86'340), 120.0);
    for (const char* kind : {"static_gem_action", "restart_run_action", "nuke_fleet_action"})
        EXPECT_TRUE(battle.events_of(kind).empty()) << kind;
    test::expect_fresh_capture_between_taps(battle.device().calls(), battle.journal_text());
}

TEST(DailyGemsStory, ATapFromOutsideWhileThePopupShowsIsNeverFollowedByTheRewardTap) {
    StoreStory story("home_badged");
    auto& battle = story.battle;
    battle.build();
    battle.start();
    ASSERT_TRUE(battle.wait_for_calls([](const std::vector<test::DeviceCall>& calls) {
        return std::any_of(calls.begin(), calls.end(), [](const auto& call) {
            return call.action == "tap" && call.to == "popup";
        });
    })) << battle.journal_text();
    // Another input while the popup shows: an empty spot, which changes nothing.
    const json::Value foreign =
        adb::execute_gesture("SIM123", adb::current_input_epoch(), adb::Tap{20, 20}, false);
    ASSERT_EQ(foreign["ok"], true) << foreign.dump();
    const auto foreign_at = std::chrono::steady_clock::now();
    // The return: the popup stays, so the visit leaves at its long-visit rule at the latest; the
    // run is cut once the recovery shows.
    battle.clock->sleep_for(12s);
    battle.stop();

    for (const auto& call : battle.device().calls()) {
        if (call.action == "tap" && call.start > foreign_at && call.screen == "popup") {
            EXPECT_NE(call.to, "store_spent") << "a reward tap after the foreign input\n"
                                              << battle.journal_text();
        }
    }
    EXPECT_TRUE(test::reopened_claims(battle).empty());
    const auto record = story.record();
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)["checkpoint"], "free_tapped") << record->dump();
}

TEST(DailyGemsStory, ADryRunReportsOnEveryFrameAndSendsAndStoresNothing) {
    StoreStory story("home_badged");
    auto& battle = story.battle;
    battle.store_setting("dry_run", true);
    battle.build();
    battle.start();
    ASSERT_TRUE(battle.wait_for_events("daily_gems_action", 4)) << battle.journal_text();
    battle.stop();

    const auto actions = battle.events_of("daily_gems_action");
    for (const auto& event : actions) {
        EXPECT_EQ(event.payload["dry_run"], true);
        EXPECT_EQ(event.payload["action"], actions[0].payload["action"]);  // the cart's centre
    }
    EXPECT_TRUE(store_moves(battle.device().calls()).empty()) << battle.journal_text();
    EXPECT_FALSE(story.record());
    EXPECT_TRUE(test::reopened_claims(battle).empty());
}

}  // namespace
}  // namespace corvane::automations
