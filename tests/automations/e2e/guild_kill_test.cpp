// The guild rewards claim killed (SIGKILL) at each of its steps in battle_engine_child beside
// restart_run, and a second child started on the same files: the chest is tapped at most once for
// an intent, the popup's skip at most once, and the record read back says what became of the claim.
// The first child starts on the members tab, so its writes and gestures come in a fixed order:
// write 1 the intent, tap 1 the chest, write 2 the skip, tap 2 the skip, write 3 the proof.

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "automations/claims/claim_store.hpp"
#include "json/value.hpp"
#include "support/real_ocr.hpp"
#include "support/simulated_game/engine_child.hpp"
#include "support/simulated_game/guild_screens.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;

const std::string kGuildKillKey = "automation.claim_guild_rewards.progress.SIM123";
constexpr const char* kGuildKillEnable = "claim_guild_rewards,restart_run";

// The files of both children: the members tab to start on, and every screen of the visit.
struct GuildKillFiles {
    GuildKillFiles() : files("moving_gem:\n  enabled: false\n") {
        test::write_guild_visit_templates();
        screens.add_to(files.device());
        // Leaving the members tab with the chests untouched.
        files.device().add_tap("members", screens.members.back, "menu_after");
        files.device().set_start("members");
    }

    // The tapped screens and where each tap led, in order.
    std::string moves() const {
        std::string text;
        for (const auto& tap : files.taps())
            if (tap.device)
                text += tap.device->screen.value_or("-") + ">" + tap.device->to.value_or("-") + " ";
        return text;
    }

    std::size_t taps_on(const std::string& screen) const {
        std::size_t n = 0;
        for (const auto& tap : files.taps())
            n += tap.device && tap.device->screen == screen;
        return n;
    }

    json::Value pending() { return files.setting(kGuildKillKey).value_or(nullptr)["pending"]; }

    test::GuildVisitScreens screens;
    test::ChildFiles files;
};

void expect_guild_child_killed(test::EngineChild& child) {
    EXPECT_EQ(child.kill(), 128 + SIGKILL);
}

void expect_guild_child_finished(test::EngineChild& child) {
    EXPECT_EQ(child.finish(), 0) << child.stderr_text();
}

TEST(GuildKill, KilledAfterTheIntentTheChestIsNeverTappedAndTheIntentIsAbandoned) {
    GuildKillFiles kill;
    test::EngineChild first(kill.files, kGuildKillEnable, "after_write:1");
    ASSERT_TRUE(first.wait_line("held ")) << first.text() << kill.files.journal_text();
    expect_guild_child_killed(first);
    EXPECT_EQ(kill.moves(), "");
    EXPECT_EQ(kill.pending()["milestone"], 250);

    // At once: the young intent is only verified; 61 s after it, it is given up and the guild left.
    test::EngineChild second(kill.files, kGuildKillEnable, "");
    ASSERT_TRUE(second.wait([&](const auto&) {
        return !second.emitted("guild_rewards_recovery").empty() && kill.taps_on("menu_after") > 0;
    })) << second.text()
        << kill.files.journal_text();
    expect_guild_child_finished(second);
    EXPECT_EQ(second.emitted("guild_rewards_recovery")[0]["reason"],
              "Guild claim was not confirmed; leaving chest and unrelated popup inputs untouched");
    EXPECT_EQ(kill.moves(), "members>menu_after menu_after>game_after ");
    EXPECT_EQ(kill.pending()["abandoned"], true);
}

TEST(GuildKill, KilledAfterTheIntentTheResetReleasesItAndTheChestIsTappedOnce) {
    GuildKillFiles kill;
    test::EngineChild first(kill.files, kGuildKillEnable, "after_write:1");
    ASSERT_TRUE(first.wait_line("held ")) << first.text() << kill.files.journal_text();
    expect_guild_child_killed(first);

    // The drawn countdown (3 days) and an hour and a second later: the guild has reset.
    test::EngineChild second(kill.files, kGuildKillEnable, "", 259200.0 + 3601.0);
    ASSERT_TRUE(second.wait([&](const auto&) { return kill.taps_on("members") > 0; }))
        << second.text() << kill.files.journal_text();
    expect_guild_child_finished(second);
    EXPECT_TRUE(kill.moves().starts_with("members>reward ")) << kill.moves();
    EXPECT_EQ(kill.taps_on("members"), 1u);
    // Released ({"pending":null}), then the new intent of the tap.
    std::size_t wrote = 0;
    for (const auto& line : second.lines)
        wrote += line.starts_with("wrote ");
    EXPECT_EQ(wrote, 2u) << second.text();
    EXPECT_EQ(kill.pending()["abandoned"], false);
}

TEST(GuildKill, KilledAfterTheChestTapTheSkipIsSentOnceAndTheClaimProven) {
    GuildKillFiles kill;
    test::EngineChild first(kill.files, kGuildKillEnable, "after_tap:1");
    ASSERT_TRUE(first.wait_line("held ")) << first.text() << kill.files.journal_text();
    expect_guild_child_killed(first);
    EXPECT_EQ(kill.moves(), "members>reward ");

    test::EngineChild second(kill.files, kGuildKillEnable, "");
    ASSERT_TRUE(second.wait([&](const auto&) {
        return !second.emitted("guild_reward_confirmed").empty();
    })) << second.text()
        << kill.files.journal_text();
    expect_guild_child_finished(second);
    EXPECT_TRUE(kill.moves().starts_with("members>reward reward>members_claimed ")) << kill.moves();
    EXPECT_EQ(kill.taps_on("members"), 1u);
    EXPECT_EQ(kill.taps_on("reward"), 1u);
    EXPECT_EQ(second.emitted("guild_reward_confirmed").size(), 1u);
    EXPECT_EQ(kill.pending(), nullptr);
}

TEST(GuildKill, KilledAfterTheSkipWasStoredItIsNotSentAgain) {
    GuildKillFiles kill;
    test::EngineChild first(kill.files, kGuildKillEnable, "after_write:2");
    ASSERT_TRUE(first.wait_line("held ")) << first.text() << kill.files.journal_text();
    expect_guild_child_killed(first);
    EXPECT_EQ(kill.moves(), "members>reward ");
    EXPECT_EQ(kill.pending()["skip_sent"], true);

    // The popup stays: no skip is sent as a claim input; the intent is given up.
    test::EngineChild second(kill.files, kGuildKillEnable, "");
    ASSERT_TRUE(second.wait([&](const auto&) {
        const json::Value pending = kill.pending();
        return pending.is_object() && pending["abandoned"] == true;
    })) << second.text()
        << kill.files.journal_text();
    ASSERT_TRUE(second.run_for(3s));
    expect_guild_child_finished(second);
    EXPECT_EQ(kill.taps_on("members"), 1u);
    EXPECT_EQ(kill.taps_on("reward"), 0u) << kill.moves();
}

TEST(GuildKill, KilledAfterTheProofNothingIsLeftAndTheVisitReturns) {
    GuildKillFiles kill;
    test::EngineChild first(kill.files, kGuildKillEnable, "after_write:3");
    ASSERT_TRUE(first.wait_line("held ")) << first.text() << kill.files.journal_text();
    expect_guild_child_killed(first);
    EXPECT_EQ(kill.pending(), nullptr);

    test::EngineChild second(kill.files, kGuildKillEnable, "");
    ASSERT_TRUE(second.wait([&](const auto&) { return kill.taps_on("menu_after") > 0; }))
        << second.text() << kill.files.journal_text();
    expect_guild_child_finished(second);
    EXPECT_EQ(kill.moves(),
              "members>reward reward>members_claimed members_claimed>menu_after "
              "menu_after>game_after ");
    EXPECT_TRUE(second.emitted("guild_reward_confirmed").empty());
}

}  // namespace
}  // namespace corvane::automations
