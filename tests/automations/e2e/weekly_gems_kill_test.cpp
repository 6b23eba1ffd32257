// The weekly gift claim killed with SIGKILL at each write and tap of a claim, then started again on
// the same database, scenario and journal: the website's claim is tapped at most once and never
// after its checkpoint, the game's reward screen at most once, the claim row is stored once, and
// a popup left open is closed once the game is back in front.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/local_http_server.hpp"
#include "support/simulated_game/engine_child.hpp"
#include "support/simulated_game/store_screens.hpp"
#include "support/simulated_game/weekly_screens.hpp"

namespace corvane::automations {
namespace {

const std::string kWeeklyKillKey = "automation.claim_weekly_gems.progress.SIM123";
const std::string kWeeklyKillPopupKey = "automation.claim_weekly_gems.popup.SIM123";
constexpr const char* kWeeklyKillEnable = "claim_weekly_gems,restart_run";

// The visit from the badged main screen, preview off. In the scenario's fixed order the writes
// are `attempted` (1), `confirmed` with its row (2), delivery `attempted` (3) and `complete` (4),
// or in the popup's scenario the popup first; the gestures the cart (1), two store swipes (2, 3),
// the website card (4), the claim (5), the game's reward screen (6) and the store's return (7).
struct WeeklyKillFiles {
    explicit WeeklyKillFiles(const std::string& browser) {
        test::write_store_templates();
        server.answer(test::ok_answer(R"({"data":{"weekId":2901}})"));
        files.weekly_period_url = server.url("/thetower/api/get-free-gift/");
        auto& device = files.device();
        store.add_to(device);
        weekly.add_to(device);
        weekly.add_visit_rules(device, browser, true);
        store.add_visit_rules(device);
        device.set_start("home_badged");
        files.store_setting("app_package", "com.TechTreeGames.TheTower");
        files.store_setting("automation.claim_weekly_gems.settings",
                            json::Value{{"preview_only", false}});
    }

    std::size_t taps_from(const std::string& screen, std::string_view to = {}) {
        const auto taps = files.taps();
        return static_cast<std::size_t>(
            std::count_if(taps.begin(), taps.end(), [&](const auto& tap) {
                return tap.device->screen == screen && (to.empty() || tap.device->to == to);
            }));
    }
    std::size_t taps_since(std::chrono::steady_clock::time_point at) {
        const auto taps = files.taps();
        return static_cast<std::size_t>(std::count_if(
            taps.begin(), taps.end(), [&](const auto& tap) { return tap.start >= at; }));
    }
    std::size_t stack_removes() {
        const auto calls = files.device().calls();
        return static_cast<std::size_t>(
            std::count_if(calls.begin(), calls.end(),
                          [](const auto& call) { return call.action == "stack_remove"; }));
    }
    std::string record_member(const char* key) {
        const auto record = files.setting(kWeeklyKillKey);
        if (!record || !record->is_object() || !(*record)[key].is_string())
            return "";
        return (*record)[key].get<std::string>();
    }

    test::LocalHttpServer server;
    test::ChildFiles files{"moving_gem:\n  enabled: false\n"};
    const test::StoreScreens store;
    const test::WeeklyScreens weekly;
};

struct KillRow {
    const char* name;
    const char* browser;  // what the website card opens
    const char* hold;
    const char* held_on;           // the screen the device shows when the first child is killed
    const char* first_checkpoint;  // stored then ("" none)
    // The second child first waits for the game on the browser, which is watched.
    bool waits_for_focus;
    const char* then_shows;      // the screen the test then shows ("" none)
    const char* then_state;      // the status word the second child then reaches ("" none)
    const char* then_taps_from;  // the screen the second child then taps on ("" none)
    const char* then_action;     // or the weekly action it then reports ("" none)
    const char* ends_in;         // the status word it ends in after that tap ("" none)
    std::size_t claim_taps;      // across both children
    std::size_t reward_taps;
    std::size_t rows;
    const char* final_checkpoint;
    const char* final_delivery;  // "" not checked
    std::size_t stack_removes;
    int second_taps;  // the second child's taps; -1 not checked (a new visit may begin)

    friend void PrintTo(const KillRow& row, std::ostream* out) { *out << row.name; }
};

class WeeklyGemsKill : public ::testing::TestWithParam<KillRow> {};

TEST_P(WeeklyGemsKill, NoClaimIsRepeatedAndTheRowIsStoredOnce) {
    const KillRow& row = GetParam();
    WeeklyKillFiles kill(row.browser);
    auto& files = kill.files;

    test::EngineChild first(files, kWeeklyKillEnable, row.hold);
    ASSERT_TRUE(first.wait_line("held ")) << first.text() << files.journal_text();
    EXPECT_EQ(first.kill(), 128 + SIGKILL);
    EXPECT_EQ(kill.record_member("checkpoint"), row.first_checkpoint);
    EXPECT_EQ(files.device().screen(), row.held_on) << files.journal_text();

    const auto second_started = std::chrono::steady_clock::now();
    test::EngineChild second(files, kWeeklyKillEnable, "");
    if (row.waits_for_focus) {
        ASSERT_TRUE(second.wait_line("status claim_weekly_gems waiting_for_game_focus"))
            << second.text() << files.journal_text();
        ASSERT_TRUE(second.watch(row.held_on, 8)) << second.text() << files.journal_text();
        EXPECT_EQ(kill.taps_since(second_started), 0u) << files.journal_text();
    }
    if (!std::string(row.then_shows).empty())
        files.device().set_screen(row.then_shows);
    if (!std::string(row.then_state).empty()) {
        ASSERT_TRUE(second.wait_line(std::string("status claim_weekly_gems ") + row.then_state))
            << second.text() << files.journal_text();
    }
    if (!std::string(row.then_action).empty()) {
        ASSERT_TRUE(second.wait([&](const std::vector<std::string>&) {
            const auto actions = second.emitted("weekly_gems_action");
            return std::any_of(actions.begin(), actions.end(), [&](const auto& action) {
                return action["action"] == row.then_action;
            });
        })) << second.text()
            << files.journal_text();
    } else if (!std::string(row.then_taps_from).empty()) {
        ASSERT_TRUE(second.wait_for_tap_from(row.then_taps_from))
            << second.text() << files.journal_text();
    } else {
        const std::string shown = files.device().screen().value_or("");
        ASSERT_TRUE(second.watch(shown, 8)) << second.text() << files.journal_text();
    }
    if (!std::string(row.ends_in).empty()) {
        ASSERT_TRUE(second.wait_line(std::string("status claim_weekly_gems ") + row.ends_in))
            << second.text() << files.journal_text();
    }
    EXPECT_EQ(second.finish(), 0) << second.stderr_text();
    if (row.second_taps >= 0) {
        EXPECT_EQ(kill.taps_since(second_started), static_cast<std::size_t>(row.second_taps))
            << files.journal_text();
    }

    EXPECT_EQ(kill.taps_from("browser_store", "browser_claimed"), row.claim_taps)
        << files.journal_text();
    EXPECT_EQ(kill.taps_from("weekly_reward"), row.reward_taps) << files.journal_text();
    const auto rows = files.claims();
    EXPECT_EQ(rows.size(), row.rows);
    for (const auto& claim : rows) {
        EXPECT_EQ(claim.automation_name, "claim_weekly_gems");
        EXPECT_EQ(claim.gem_amount, test::weekly_gift_gems);
    }
    EXPECT_EQ(kill.record_member("checkpoint"), row.final_checkpoint);
    if (!std::string(row.final_checkpoint).empty()) {
        const auto record = files.setting(kWeeklyKillKey);
        ASSERT_TRUE(record);
        EXPECT_EQ((*record)["period"], 2901) << record->dump();
    }
    if (!std::string(row.final_delivery).empty()) {
        EXPECT_EQ(kill.record_member("delivery"), row.final_delivery);
    }
    EXPECT_EQ(kill.stack_removes(), row.stack_removes) << files.journal_text();
    const auto popup = files.setting(kWeeklyKillPopupKey);
    EXPECT_TRUE(!popup || popup->is_null()) << popup->dump();
}

INSTANTIATE_TEST_SUITE_P(
    AtEachWriteAndTap, WeeklyGemsKill,
    ::testing::Values(
        // The checkpoint stored, the claim never sent: the week waits for review, untapped.
        KillRow{"attempted_written", "browser_store", "after_write:1", "browser_store", "attempted",
                true, "home_badged", "waiting_for_review", "", "", "", 0, 0, 0, "attempted", "", 0,
                0},
        // The claim sent, its receipt never seen: the same, with the one tap.
        KillRow{"claim_tapped", "browser_store", "after_tap:5", "browser_claimed", "attempted",
                true, "home_badged", "waiting_for_review", "", "", "", 1, 0, 0, "attempted", "", 0,
                0},
        // The receipt stored with its row: the game's reward screen is collected once.
        KillRow{"confirmed_with_row", "browser_store", "after_write:2", "browser_claimed",
                "confirmed", true, "weekly_reward", "", "weekly_reward", "", "cooldown", 1, 1, 1,
                "confirmed", "complete", 0, 2},
        // The reward's tap checkpointed, never sent: finishing, the reward screen left alone.
        KillRow{"delivery_attempted", "browser_store", "after_write:3", "weekly_reward",
                "confirmed", false, "", "finishing_game_reward", "", "", "", 1, 0, 1, "confirmed",
                "attempted", 0, 0},
        // The reward tapped: complete on the store's return, then the return.
        KillRow{"reward_tapped", "browser_store", "after_tap:6", "store_top", "confirmed", false,
                "", "", "store_top", "", "cooldown", 1, 1, 1, "confirmed", "complete", 0, 1},
        // The popup recorded, never maximised: closed once the main screen shows.
        KillRow{"popup_recorded", "browser_popup", "after_write:1", "browser_popup", "", true,
                "home_popup", "", "", "close_leftover_browser_popup", "", 0, 0, 0, "", "", 1, -1}),
    [](const ::testing::TestParamInfo<KillRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::automations
