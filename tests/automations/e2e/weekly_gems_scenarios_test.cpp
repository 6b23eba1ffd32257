// The weekly gift claim in the whole engine on the simulated game, beside the daily gems claim,
// restart_run and static_gem: real capture, workers, the store reader and the browser observation
// with the real OCR, the period from a week server on 127.0.0.1 and a real database file, on the
// real clock. Every screen and page is drawn or written by the tests; the order comes from the
// events and the device's journal, and nothing is timed.

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "automations/e2e/scenario_checks.hpp"
#include "db/settings.hpp"
#include "support/local_http_server.hpp"
#include "support/real_ocr.hpp"
#include "support/simulated_game/battle_engine.hpp"
#include "support/simulated_game/screens.hpp"
#include "support/simulated_game/store_screens.hpp"
#include "support/simulated_game/weekly_period.hpp"
#include "support/simulated_game/weekly_screens.hpp"
#include "test_paths.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;

const std::string kWeeklyProgressKey = "automation.claim_weekly_gems.progress.SIM123";
const std::string kWeeklyPopupKey = "automation.claim_weekly_gems.popup.SIM123";
constexpr const char* kWeekPath = "/thetower/api/get-free-gift/";

// The weekly claim with preview off beside claim_daily_gems, restart_run and static_gem, all
// enabled, from the badged main screen; the card opens `browser`.
struct WeeklyStory {
    explicit WeeklyStory(test::HttpAnswer week, const std::string& browser = "browser_store",
                         bool maximises = true) {
        test::use_built_ocr_helper(CORVANE_EXECUTABLE, CORVANE_BUILT_OCR_DIR);
        test::write_battle_templates();
        test::write_store_templates();
        server.answer(week);
        auto& device = battle.device();
        store.add_to(device);
        weekly.add_to(device);
        weekly.add_visit_rules(device, browser, maximises);
        store.add_visit_rules(device);
        device.set_start("home_badged");
        battle.store_setting("app_package", "com.TechTreeGames.TheTower");
        for (const char* id : {"claim_weekly_gems", "claim_daily_gems", "restart_run"})
            battle.store_setting("automation." + std::string(id) + ".enabled", true);
        battle.use_restart_run();
        battle.use_static_gem();
        battle.use_claim_daily_gems();
        const auto period = test::weekly_period_from(server.url(kWeekPath));
        // The week known before the first step (as after a minute of running), so that the first
        // due claim is the weekly one.
        for (int tries = 0; tries < 100 && week.status == 200 && !period(); ++tries)
            std::this_thread::sleep_for(50ms);
        battle.use_claim_weekly_gems(period);
        battle.build();
        const auto applied =
            battle.update_automation_settings("claim_weekly_gems", {{"preview_only", false}});
        EXPECT_TRUE(applied) << (applied ? "" : applied.error());
    }

    std::optional<json::Value> setting(const std::string& key) {
        auto stored = db::get_setting(*battle.database, key);
        return stored ? *stored : std::nullopt;
    }

    // The automation's status as the engine last published it.
    json::Value weekly_status() {
        auto held = battle.engine->lock_ignoring_poison();
        for (const auto& descriptor : *held->descriptors->lock_ignoring_poison())
            if (descriptor["name"] == "claim_weekly_gems")
                return descriptor["status"];
        return nullptr;
    }

    // The weekly visit's action labels, in order.
    std::vector<std::string> weekly_actions() const {
        std::vector<std::string> labels;
        for (const auto& event : battle.events_of("weekly_gems_action"))
            labels.push_back(event.payload["action"].get<std::string>());
        return labels;
    }

    std::optional<std::chrono::steady_clock::time_point> weekly_action_at(
        const std::string& label) const {
        for (const auto& event : battle.events_of("weekly_gems_action"))
            if (event.payload["action"] == label)
                return event.at;
        return std::nullopt;
    }

    test::LocalHttpServer server;
    test::BattleEngine battle{
        "static_gem:\n  enabled: true\n  claim_delay_min: 0\n"
        "  claim_delay_max: 0\n" +
        test::static_gem_templates_yaml() + "moving_gem:\n  enabled: false\n"};
    const test::StoreScreens store;
    const test::WeeklyScreens weekly;
};

test::HttpAnswer week_2901() {
    return test::ok_answer(R"({"data":{"weekId":2901}})");
}

bool tapped_to(const std::vector<test::DeviceCall>& calls, const std::string& screen) {
    return std::any_of(calls.begin(), calls.end(),
                       [&](const auto& call) { return call.action == "tap" && call.to == screen; });
}

TEST(WeeklyGemsStory, AClaimOnTheWebsiteAndItsRewardInTheGameThenTheDailyVisit) {
    WeeklyStory story(week_2901());
    auto& battle = story.battle;
    battle.start();
    // The daily claim comes last: its popup claimed, the spent store left for the main screen.
    ASSERT_TRUE(battle.wait_for_calls([](const std::vector<test::DeviceCall>& calls) {
        return tapped_to(calls, "home");
    })) << story.weekly_status().dump()
        << "\n"
        << battle.journal_text();
    const json::Value status = story.weekly_status();
    battle.stop();

    EXPECT_EQ(
        story.weekly_actions(),
        (std::vector<std::string>{"open_game_store", "scroll_store", "scroll_store",
                                  "open_reward_website", "claim_weekly_gift", "restore_game_focus",
                                  "claim_weekly_game_reward", "return_to_game"}))
        << status.dump() << "\n"
        << battle.journal_text();
    std::vector<test::StampedEvent> weekly_claims;
    for (auto& claim : battle.events_of("claim"))
        if (claim.payload["automation"] == "claim_weekly_gems")
            weekly_claims.push_back(claim);
    ASSERT_EQ(weekly_claims.size(), 1u);
    EXPECT_EQ(weekly_claims[0].payload["gem_amount"], test::weekly_gift_gems);
    EXPECT_EQ(weekly_claims[0].payload["gem_type"], "weekly_gems");
    EXPECT_EQ(weekly_claims[0].payload["template"], "website_free_gift");
    const auto rows = test::reopened_claims(battle);
    const auto weekly_rows = std::count_if(rows.begin(), rows.end(), [&](const auto& row) {
        return row.automation_name == "claim_weekly_gems";
    });
    EXPECT_EQ(weekly_rows, 1);
    for (const auto& row : rows) {
        if (row.automation_name != "claim_weekly_gems")
            continue;
        EXPECT_EQ(row.id, weekly_claims[0].payload["claim_id"].get<std::int64_t>());
        EXPECT_EQ(row.gem_amount, test::weekly_gift_gems);
    }

    const auto record = story.setting(kWeeklyProgressKey);
    ASSERT_TRUE(record) << "no weekly progress stored";
    EXPECT_EQ((*record)["period"], 2901) << record->dump();
    EXPECT_EQ((*record)["checkpoint"], "confirmed") << record->dump();
    EXPECT_EQ((*record)["amount"], test::weekly_gift_gems) << record->dump();
    EXPECT_EQ((*record)["delivery"], "complete") << record->dump();
    EXPECT_TRUE((*record)["confirmed_at"].is_number_integer()) << record->dump();

    // While the browser was in front only the weekly visit sent anything: its claim tap.
    const auto opened = story.weekly_action_at("open_reward_website");
    const auto restored = story.weekly_action_at("restore_game_focus");
    ASSERT_TRUE(opened && restored);
    for (const char* kind : {"daily_gems_action", "static_gem_action", "restart_run_action"})
        for (const auto& event : battle.events_of(kind))
            EXPECT_FALSE(event.at > *opened && event.at < *restored) << kind;
    std::vector<std::string> browser_inputs;
    for (const auto& call : battle.device().calls())
        if ((call.action == "tap" || call.action == "swipe") && call.screen &&
            call.screen->starts_with("browser"))
            browser_inputs.push_back(call.action + " " + *call.screen + ">" + call.to.value_or(""));
    EXPECT_EQ(browser_inputs, (std::vector<std::string>{"tap browser_store>browser_claimed"}));

    // The daily visit only once the weekly one had ended, and it claimed its offer.
    const auto daily = battle.events_of("daily_gems_action");
    ASSERT_FALSE(daily.empty());
    const auto returned = story.weekly_action_at("return_to_game");
    ASSERT_TRUE(returned);
    EXPECT_GT(daily.front().at, *returned);
    EXPECT_EQ(battle.events_of("static_gem_action").size(), 0u);
    test::expect_fresh_capture_between_taps(battle.device().calls(), battle.journal_text());
}

TEST(WeeklyGemsStory, ThePopupWindowIsMaximisedOnceRecordedAndLeftNoRecord) {
    WeeklyStory story(week_2901(), "browser_popup", true);
    auto& battle = story.battle;
    battle.start();
    // The popup is recorded in the step that taps its maximise control.
    ASSERT_TRUE(battle.sink->wait([](const std::vector<test::StampedEvent>& events) {
        return std::any_of(events.begin(), events.end(), [](const auto& event) {
            return event.payload.is_object() &&
                   event.payload.value("action", "") == "maximize_browser_popup";
        });
    })) << battle.journal_text();
    const auto recorded = story.setting(kWeeklyPopupKey);
    // The weekly visit's return to the main screen.
    ASSERT_TRUE(battle.wait_for_calls([](const std::vector<test::DeviceCall>& calls) {
        return tapped_to(calls, "home_badged");
    })) << battle.journal_text();
    battle.stop();

    ASSERT_TRUE(recorded && recorded->is_object()) << battle.journal_text();
    EXPECT_EQ((*recorded)["root_task"], test::weekly_popup_task) << recorded->dump();
    const auto actions = story.weekly_actions();
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "maximize_browser_popup"), 1)
        << battle.journal_text();
    const auto maximised = std::find(actions.begin(), actions.end(), "maximize_browser_popup");
    const auto claimed = std::find(actions.begin(), actions.end(), "claim_weekly_gift");
    EXPECT_LT(maximised, claimed);
    EXPECT_EQ(battle.events_of("claim").size(), 1u);
    // The whole window is no popup any more: the focus restore finds none to remove.
    for (const auto& call : battle.device().calls())
        EXPECT_NE(call.action, "stack_remove") << battle.journal_text();
    const auto popup = story.setting(kWeeklyPopupKey);
    EXPECT_TRUE(!popup || popup->is_null()) << popup->dump();
}

TEST(WeeklyGemsStory, APopupThatCannotBeMaximisedIsRemovedAtTheFocusRestore) {
    WeeklyStory story(week_2901(), "browser_popup", false);
    auto& battle = story.battle;
    battle.start();
    ASSERT_TRUE(battle.wait_for_calls([](const std::vector<test::DeviceCall>& calls) {
        return std::any_of(calls.begin(), calls.end(),
                           [](const auto& call) { return call.action == "start"; });
    })) << battle.journal_text();
    battle.clock->sleep_for(3s);
    battle.stop();

    std::vector<std::string> removed;
    for (const auto& call : battle.device().calls())
        if (call.action == "stack_remove")
            removed.push_back(call.argv.back() + " " + call.screen.value_or("") + ">" +
                              call.to.value_or(""));
    EXPECT_EQ(removed, (std::vector<std::string>{"412 browser_popup>home_badged"}))
        << battle.journal_text();
    const auto actions = story.weekly_actions();
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "maximize_browser_popup"), 2);
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "claim_weekly_gift"), 0);
    const auto recoveries = battle.events_of("weekly_gems_recovery");
    ASSERT_FALSE(recoveries.empty());
    EXPECT_EQ(recoveries[0].payload["reason"],
              "The browser opened as a popup window and could not be maximized. Turn off popup "
              "windows for links opened from the game (for example in Moto Gametime).");
    const auto popup = story.setting(kWeeklyPopupKey);
    EXPECT_TRUE(!popup || popup->is_null()) << popup->dump();
}

TEST(WeeklyGemsStory, AWeekServerAnswering500LeavesTheStoreAlone) {
    test::HttpAnswer failing;
    failing.status = 500;
    failing.reason = "Internal Server Error";
    WeeklyStory story(failing);
    auto& battle = story.battle;
    battle.toggle_automation("claim_daily_gems", false);
    battle.start();
    // Two fetches of the week (30 s apart), then a step on the second answer.
    const auto until = std::chrono::steady_clock::now() + test::battle_deadline;
    while (story.server.requests().size() < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(100ms);
    battle.clock->sleep_for(1s);
    const json::Value status = story.weekly_status();
    battle.stop();

    EXPECT_EQ(status["state"], "waiting_for_reward_period") << status.dump();
    EXPECT_TRUE(story.weekly_actions().empty());
    EXPECT_TRUE(battle.taps().empty()) << battle.journal_text();
    EXPECT_GE(story.server.requests().size(), 2u);
    EXPECT_FALSE(story.setting(kWeeklyProgressKey));
}

}  // namespace
}  // namespace corvane::automations
