// demon_mode and farm_demon_mode end to end: the real automations in the whole engine on the real
// clock, over the simulated game's battle-run screens (run_flow_screens). The Timeline runs the
// effect and its end; taps move the screens as the game would.

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "adb/input_commands.hpp"
#include "support/simulated_game/battle_engine.hpp"
#include "support/simulated_game/run_flow_screens.hpp"
#include "support/simulated_game/timeline.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;
using test::DemonShows;

std::string tap_text(const std::vector<test::DeviceCall>& taps) {
    std::string text;
    for (const auto& tap : taps)
        text += tap.screen.value_or("-") + " -> " + tap.to.value_or("-") + "\n";
    return text;
}

bool inside(const test::DeviceCall& tap, const common::Bounds& box) {
    // "-s SIM123 shell input tap X Y"
    const int x = std::stoi(tap.argv.at(tap.argv.size() - 2));
    const int y = std::stoi(tap.argv.at(tap.argv.size() - 1));
    return x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
}

class DemonModeOnDevice : public ::testing::Test {
protected:
    DemonModeOnDevice() { test::write_run_flow_templates(); }

    test::RunFlowScreens screens;
};

TEST_F(DemonModeOnDevice, DemonModeIsActivatedAgainOnceItsCooldownHasPassed) {
    test::BattleEngine battle("moving_gem:\n  enabled: false\n");
    screens.add_to(battle.device());
    battle.device().set_start("ready");
    battle.device().add_tap("ready", test::rect_of(screens.ready.demon), "active");
    // Seeing the effect takes two readings 1.5 s apart after the tap's frame, about 4 s on an idle
    // machine: the effect stays 10 s so that a loaded one still sees it. The button is back 14 s
    // after the tap and the cooldown holds it for 20 s, so the cooldown is what the second tap
    // waits for.
    test::Timeline timeline(battle.device(), battle.clock);
    timeline.hold("active", 10s, "absent");
    timeline.hold("absent", 4s, "ready");
    battle.store_setting("automation.demon_mode.enabled", true);
    battle.store_setting("automation.demon_mode.settings",
                         json::Value{{"post_click_cooldown", 20}});
    battle.use_demon_mode(false);
    battle.build();
    battle.start();
    timeline.start();

    ASSERT_TRUE(battle.wait_for_events("demon_mode_activation_confirmed", 2))
        << battle.journal_text();
    battle.stop();
    timeline.stop();

    const auto actions = battle.events_of("demon_mode_action");
    ASSERT_EQ(actions.size(), 2u) << battle.journal_text();
    EXPECT_EQ(actions[0].payload["ok"], true);
    EXPECT_EQ(actions[0].payload["action"], "activate_demon_mode");
    EXPECT_EQ(actions[0].payload["automation"], "demon_mode");
    EXPECT_EQ(actions[0].payload["dry_run"], false);
    EXPECT_EQ(battle.events_of("demon_mode_recovery").size(), 0u);
    const auto confirmed = battle.events_of("demon_mode_activation_confirmed");
    EXPECT_LT(actions[0].at, confirmed[0].at);
    EXPECT_LT(confirmed[0].at, actions[1].at);

    const auto taps = battle.taps();
    ASSERT_EQ(taps.size(), 2u) << tap_text(taps);
    for (const auto& tap : taps) {
        EXPECT_EQ(tap.screen, "ready");
        EXPECT_TRUE(inside(tap, screens.ready.demon));
    }
    ASSERT_TRUE(taps[0].end);
    EXPECT_GE(taps[1].start - *taps[0].end, 20s);
    // The button was back, and seen, before the cooldown let the second tap go.
    const auto calls = battle.device().calls();
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [&](const test::DeviceCall& call) {
        return call.action == "screencap_raw" && call.screen == "ready" &&
               call.start > *taps[0].end && taps[1].start - call.start >= 3s;
    })) << battle.journal_text();
}

TEST_F(DemonModeOnDevice, FarmDemonModeRunsOneCycleThroughTheExitChain) {
    test::BattleEngine battle("moving_gem:\n  enabled: false\n");
    screens.add_to(battle.device());
    auto& device = battle.device();
    device.set_start("ready");
    screens.add_cycle_taps(device);
    // The effect is seen about 4 s after the tap on an idle machine: it stays 10 s.
    test::Timeline timeline(device, battle.clock);
    timeline.hold("active", 10s, "absent");
    battle.store_setting("automation.farm_demon_mode.enabled", true);
    battle.use_demon_mode(true);
    battle.build();
    battle.start();
    timeline.start();

    ASSERT_TRUE(battle.wait_for_events("demon_mode_cycle_confirmed", 1)) << battle.journal_text();
    battle.stop();
    timeline.stop();

    const json::Value cycle = battle.events_of("demon_mode_cycle_confirmed")[0].payload;
    EXPECT_EQ(cycle["automation"], "farm_demon_mode");
    EXPECT_EQ(cycle["cycles"], 1);
    EXPECT_EQ(battle.events_of("demon_mode_recovery").size(), 0u) << battle.journal_text();
    std::vector<std::string> actions;
    for (const auto& event : battle.events_of("demon_mode_action"))
        actions.push_back(event.payload["action"].get<std::string>());
    ASSERT_GE(actions.size(), 5u);
    actions.resize(5);
    EXPECT_EQ(actions, (std::vector<std::string>{"activate_demon_mode", "open_menu", "exit_battle",
                                                 "surrender", "restart"}));

    const auto taps = battle.taps();
    ASSERT_GE(taps.size(), 5u) << tap_text(taps);
    const std::vector<std::string> on = {"ready", "absent", "menu", "exit", "results"};
    const std::vector<common::Bounds> boxes = {screens.ready.demon, screens.absent.menu,
                                               screens.menu.exit, screens.exit.surrender,
                                               screens.results.retry};
    const auto calls = device.calls();
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(on[i]);
        EXPECT_EQ(taps[i].screen, on[i]) << tap_text(taps);
        EXPECT_TRUE(inside(taps[i], boxes[i]));
        ASSERT_TRUE(taps[i].end);
        if (i == 0)
            continue;
        // Each tap was decided on a capture made wholly after the one before it, and came at
        // least the action interval (1 s) after it.
        const auto previous_end = *taps[i - 1].end;
        EXPECT_GE(taps[i].start - previous_end, 1s);
        const bool captured_between =
            std::any_of(calls.begin(), calls.end(), [&](const test::DeviceCall& call) {
                return call.action.starts_with("screencap") && call.start > previous_end &&
                       call.end && *call.end < taps[i].start;
            });
        EXPECT_TRUE(captured_between) << battle.journal_text();
    }
}

TEST_F(DemonModeOnDevice, AnotherInputDuringTheConfirmationEndsTheFlowWithoutAnExit) {
    test::BattleEngine battle("moving_gem:\n  enabled: false\n");
    screens.add_to(battle.device());
    auto& device = battle.device();
    device.set_start("ready");
    // The activation leads to a screen where Demon Mode reads absent.
    device.add_tap("ready", test::rect_of(screens.ready.demon), "absent");
    device.add_tap("absent", test::rect_of(screens.absent.menu), "menu");
    test::Timeline timeline(device, battle.clock);
    timeline.hold("absent", 30s, "ready");
    battle.store_setting("automation.farm_demon_mode.enabled", true);
    battle.use_demon_mode(true);
    battle.build();
    battle.start();
    timeline.start();

    ASSERT_TRUE(battle.wait_for_events("demon_mode_action", 1)) << battle.journal_text();
    const json::Value foreign = adb::adb_tap("SIM123", 540, 300, false);
    EXPECT_EQ(foreign["ok"], true) << foreign.dump();
    ASSERT_TRUE(battle.wait_for_events("demon_mode_recovery", 1)) << battle.journal_text();
    battle.clock->sleep_for(3s);
    battle.stop();
    timeline.stop();

    const json::Value recovery = battle.events_of("demon_mode_recovery")[0].payload;
    EXPECT_EQ(recovery["automation"], "farm_demon_mode");
    EXPECT_EQ(recovery["reason"],
              "Other input interrupted the Demon Mode flow; reacquiring current screen");
    const auto taps = battle.taps();
    ASSERT_EQ(taps.size(), 2u) << tap_text(taps);
    EXPECT_TRUE(inside(taps[0], screens.ready.demon));
    EXPECT_EQ(taps[1].screen, "absent");
    EXPECT_FALSE(inside(taps[1], screens.absent.menu));
    EXPECT_EQ(battle.events_of("demon_mode_action").size(), 1u);
}

TEST_F(DemonModeOnDevice, ARunThatEndedByItselfIsRestartedWithoutACycle) {
    test::BattleEngine battle("moving_gem:\n  enabled: false\n");
    screens.add_to(battle.device());
    auto& device = battle.device();
    device.set_start("results");
    device.add_tap("results", test::rect_of(screens.results.retry), "new_run");
    device.add_tap("new_run", test::rect_of(screens.ready.demon), "active");
    battle.store_setting("automation.farm_demon_mode.enabled", true);
    battle.use_demon_mode(true);
    battle.build();
    battle.start();

    // The restart, then the new run's activation: the cycle ended before it.
    ASSERT_TRUE(battle.wait_for_calls([](const std::vector<test::DeviceCall>& calls) {
        return std::count_if(calls.begin(), calls.end(), [](const test::DeviceCall& call) {
                   return call.action == "tap";
               }) >= 2;
    })) << battle.journal_text();
    battle.stop();

    const auto taps = battle.taps();
    ASSERT_EQ(taps.size(), 2u) << tap_text(taps);
    EXPECT_EQ(taps[0].screen, "results");
    EXPECT_TRUE(inside(taps[0], screens.results.retry));
    EXPECT_EQ(taps[1].screen, "new_run");
    EXPECT_TRUE(inside(taps[1], screens.ready.demon));
    EXPECT_TRUE(battle.events_of("demon_mode_cycle_confirmed").empty());
    EXPECT_TRUE(battle.events_of("demon_mode_recovery").empty());
}

}  // namespace
}  // namespace corvane::automations
