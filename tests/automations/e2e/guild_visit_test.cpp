// The guild rewards claim in the whole engine on the simulated game, beside restart_run and
// nuke_fleet: real capture, workers, the missions and guild readers with the real Tesseract, and a
// real database file on the real clock. The drawn screens are checked against the readers first,
// so a story that fails says whether the drawing or the automation is wrong.

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "automations/claims/claim_guild_rewards.hpp"
#include "automations/claims/claim_store.hpp"
#include "common/log_capture.hpp"
#include "db/settings.hpp"
#include "guild_rewards/guild_reader.hpp"
#include "missions/missions_reader.hpp"
#include "support/real_ocr.hpp"
#include "support/run_screens.hpp"
#include "support/simulated_game/battle_engine.hpp"
#include "support/simulated_game/guild_screens.hpp"
#include "support/simulated_game/run_flow_screens.hpp"
#include "support/test_frames.hpp"
#include "support/wave_lines.hpp"
#include "test_paths.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;
using missions::RewardState;

const std::string kGuildKey = "automation.claim_guild_rewards.progress.SIM123";

struct Readings {
    std::optional<missions::MissionsScreen> missions;
    std::optional<guild_rewards::GuildScreen> guild;
};

Readings read_drawn(const cv::Mat& image) {
    cv::Mat grey;
    cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    Readings out;
    out.missions =
        missions::read_missions_screen(image, grey, std::nullopt, test::run_ocr_patiently);
    out.guild = guild_rewards::read_guild_screen(image, grey, out.missions, std::nullopt,
                                                 test::run_ocr_patiently);
    return out;
}

std::string chests_text(const guild_rewards::GuildScreen& guild) {
    std::string text;
    for (const auto& chest : guild.chests)
        text += std::to_string(chest.milestone) + ":" +
                std::string(missions::reward_state_name(chest.state)) + " ";
    return text;
}

class GuildVisit : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::use_built_ocr_helper(CORVANE_EXECUTABLE, CORVANE_BUILT_OCR_DIR);
    }
    void SetUp() override { test::write_guild_visit_templates(); }
};

TEST_F(GuildVisit, TheDrawnScreensReadAsTheVisitNeedsThem) {
    const test::GuildVisitScreens screens;

    const auto game = read_drawn(screens.game.image);
    ASSERT_TRUE(game.missions && game.missions->menu);
    EXPECT_FALSE(game.missions->menu_open);
    EXPECT_TRUE(game.missions->menu_notification);
    EXPECT_FALSE(read_drawn(screens.game_after.image).missions->menu_notification);

    const auto menu = read_drawn(screens.menu.image);
    ASSERT_TRUE(menu.missions && menu.missions->menu_open);
    ASSERT_TRUE(menu.guild && menu.guild->entry);
    EXPECT_TRUE(menu.guild->notification);
    const auto menu_after = read_drawn(screens.menu_after.image);
    ASSERT_TRUE(menu_after.guild && menu_after.guild->entry);
    EXPECT_FALSE(menu_after.guild->notification);

    const auto chat = read_drawn(screens.chat.image);
    ASSERT_TRUE(chat.guild && chat.guild->in_guild);
    EXPECT_TRUE(chat.guild->chat_selected);
    EXPECT_FALSE(chat.guild->members_selected);
    ASSERT_TRUE(chat.guild->members_tab);

    const auto members = read_drawn(screens.members.image);
    ASSERT_TRUE(members.guild && members.guild->members_selected);
    EXPECT_EQ(members.guild->contribution, 300u);
    EXPECT_EQ(members.guild->reset_in_secs, 259200u);
    EXPECT_EQ(chests_text(*members.guild), "100:claimed 250:available 500:unknown 750:unknown ");

    const auto claimed = read_drawn(screens.claimed.image);
    ASSERT_TRUE(claimed.guild && claimed.guild->members_selected);
    EXPECT_EQ(chests_text(*claimed.guild), "100:claimed 250:claimed 500:unknown 750:unknown ");

    const auto reward = read_drawn(screens.reward.image);
    ASSERT_TRUE(reward.missions && reward.missions->reward_skip);
    ASSERT_TRUE(reward.guild && reward.guild->reward_skip);
}

// The tapped screens and where each tap led, in order.
std::string guild_moves(const std::vector<test::DeviceCall>& taps) {
    std::string text;
    for (const auto& tap : taps)
        text += tap.screen.value_or("-") + ">" + tap.to.value_or("-") + " ";
    return text;
}

// claim_guild_rewards over the engine's store, enabled, with restart_run and nuke_fleet enabled
// beside it.
void use_guild_beside_battle(test::BattleEngine& battle) {
    battle.registry.builders[std::string(claim_guild_rewards_id)] =
        [clock = battle.clock, port = battle.port](const engine::RegistryParts& parts) {
            return make_claim_guild_rewards(clock, port,
                                            std::make_shared<DatabaseClaimStore>(parts.db));
        };
    battle.use_restart_run();
    battle.use_nuke_fleet();
    battle.store_setting("automation.claim_guild_rewards.enabled", true);
    battle.store_setting("automation.restart_run.enabled", true);
    battle.store_setting("automation.nuke_fleet.enabled", true);
}

TEST_F(GuildVisit, AVisitClaimsTheReachedChestOnceAndReturnsToTheGame) {
    test::BattleEngine battle("moving_gem:\n  enabled: false\n");
    const test::GuildVisitScreens screens;
    screens.add_to(battle.device());
    use_guild_beside_battle(battle);
    battle.build();
    battle.start();

    ASSERT_TRUE(battle.wait_for_events("guild_reward_confirmed", 1)) << battle.journal_text();
    ASSERT_TRUE(battle.wait_for_calls([&](const std::vector<test::DeviceCall>&) {
        const auto taps = battle.taps();
        return !taps.empty() && taps.back().to == "game_after";
    })) << battle.journal_text();
    // A while back in the game: nothing more is tapped.
    battle.clock->sleep_for(3s);
    battle.stop();

    EXPECT_EQ(guild_moves(battle.taps()),
              "game>menu menu>chat chat>members members>reward reward>members_claimed "
              "members_claimed>menu_after menu_after>game_after ");
    const auto confirmed = battle.events_of("guild_reward_confirmed");
    ASSERT_EQ(confirmed.size(), 1u);
    EXPECT_EQ(json::to_compact_text(confirmed[0].payload),
              R"({"automation":"claim_guild_rewards","event":"guild_reward_confirmed",)"
              R"("milestone":250})");
    const auto stored = db::get_setting(*battle.database, kGuildKey);
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ(json::to_compact_text(**stored), R"({"pending":null})");
}

TEST_F(GuildVisit, TheResultsScreenMidVisitEndsItAndRestartRunsRetryFollows) {
    test::write_run_flow_templates();
    test::write_guild_visit_templates();
    test::BattleEngine battle("moving_gem:\n  enabled: false\n");
    const test::GuildVisitScreens screens;
    const test::ResultsScreen results = test::results_screen();
    auto& device = battle.device();
    device.add_screen("game", screens.game.image);
    device.add_screen("menu", screens.menu.image);
    device.add_screen("chat", screens.chat.image);
    device.add_screen("results", results.image);
    device.add_screen("game_after", screens.game_after.image);
    device.set_start("game");
    device.add_tap("game", screens.game.tap, "menu");
    device.add_tap("menu", screens.menu.entry, "chat");
    // The run ends while the guild is being opened.
    device.add_tap("chat", screens.chat.tap, "results");
    device.add_tap("results", test::rect_of(results.retry), "game_after");
    use_guild_beside_battle(battle);
    battle.store_setting("automation.restart_run.settings", json::Value{{"delay_secs", 0.5}});
    battle.build();
    battle.start();

    ASSERT_TRUE(battle.wait_for_calls([&](const std::vector<test::DeviceCall>&) {
        const auto taps = battle.taps();
        return !taps.empty() && taps.back().to == "game_after";
    })) << battle.journal_text();
    battle.clock->sleep_for(2s);
    battle.stop();

    EXPECT_EQ(guild_moves(battle.taps()), "game>menu menu>chat chat>results results>game_after ");
    const auto restarts = battle.events_of("claim");
    ASSERT_EQ(restarts.size(), 1u);
    EXPECT_EQ(restarts[0].payload["automation"], "restart_run");
    EXPECT_TRUE(battle.events_of("guild_reward_confirmed").empty());
    // No intent was stored, so ending the visit wrote none.
    const auto stored = db::get_setting(*battle.database, kGuildKey);
    ASSERT_TRUE(stored);
    EXPECT_FALSE(*stored);
}

// A battle at `wave` of tier 14 with the menu button badged (or not) and no Nuke ready; `menu` gets
// the button's box.
cv::Mat guild_battle_screen(std::int64_t wave, cv::Rect& menu, bool badge = true) {
    const double marker_y = (test::screen_height * 0.30 - 20) / test::screen_height;
    test::ScreenFrame screen(test::screen_width, test::screen_height);
    test::paste_hud(screen);
    const common::Bounds button = test::paste_menu_button(screen, false);
    if (badge)
        screen.badge_dot(button.x + 9, button.y + 9, 10);
    menu = test::rect_of(button);
    test::paste_wave_lines(screen.colour(), wave, 14, marker_y, test::screen_width - 120);
    return screen.colour().clone();
}

TEST_F(GuildVisit, WhileNukeFleetHoldsClaimVisitsTheBadgedMenuIsNotTapped) {
    // Near a fleet wave the fleet holds the claims; with the fleet switched off the same screen's
    // badged menu is tapped. The fleet holds once it has read the wave, so the badge shows only
    // after the hold began: on a loaded machine the guild visit's two sightings of a badge shown
    // from the first frame came before the fleet's first wave read, and it tapped before there was
    // a hold.
    for (const bool held : {true, false}) {
        common::LogCapture log;
        test::write_run_flow_templates();
        test::write_guild_visit_templates();
        test::BattleEngine battle("moving_gem:\n  enabled: false\n");
        const test::GuildVisitScreens screens;
        cv::Rect menu;
        battle.device().add_screen("battle", guild_battle_screen(2493, menu));
        battle.device().add_screen("menu", screens.menu.image);
        battle.device().add_tap("battle", menu, "menu");
        if (held) {
            cv::Rect unbadged_menu;
            battle.device().add_screen("battle_unbadged",
                                       guild_battle_screen(2493, unbadged_menu, false));
            battle.device().set_start("battle_unbadged");
        } else {
            battle.device().set_start("battle");
        }
        use_guild_beside_battle(battle);
        battle.store_setting("automation.nuke_fleet.settings",
                             json::Value{{"tier", "auto"}, {"match_threshold", 0.8}});
        battle.store_setting("automation.nuke_fleet.enabled", held);
        battle.build();
        battle.start();
        if (held) {
            const auto until = std::chrono::steady_clock::now() + test::battle_deadline;
            while (!log.contains(common::LogLevel::info, "app_lib::automations::nuke_fleet",
                                 "Nuke Fleet holding claim visits") &&
                   std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(100ms);
            ASSERT_TRUE(log.contains(common::LogLevel::info, "app_lib::automations::nuke_fleet",
                                     "Nuke Fleet holding claim visits"))
                << battle.journal_text();
            battle.device().set_screen("battle");
            // Longer than the two sightings and the pause a menu tap needs.
            battle.clock->sleep_for(8s);
            battle.stop();
            EXPECT_TRUE(battle.taps().empty()) << battle.journal_text();
        } else {
            ASSERT_TRUE(battle.wait_for_calls([&](const std::vector<test::DeviceCall>&) {
                return !battle.taps().empty();
            })) << battle.journal_text();
            battle.stop();
            EXPECT_EQ(guild_moves(battle.taps()), "battle>menu ");
        }
    }
}

}  // namespace
}  // namespace corvane::automations
