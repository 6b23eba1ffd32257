// static_gem and moving_gem end to end: the real automations in the whole engine on the real clock,
// over the simulated game. Each case taps the gem on its screen, sees the claim stored and
// re-emitted, and checks what the device was sent; waits end on events or journal lines.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "db/claims.hpp"
#include "support/simulated_game/battle_engine.hpp"
#include "support/simulated_game/screens.hpp"
#include "support/simulated_game/timeline.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;

std::vector<db::ClaimRecord> stored_claims(test::BattleEngine& battle) {
    // The file as another connection reads it.
    auto reopened = battle.files.open();
    auto claims = db::list_claims(*reopened, -1, 0);
    EXPECT_TRUE(claims.has_value()) << (claims ? "" : claims.error());
    return claims.value_or(std::vector<db::ClaimRecord>{});
}

std::pair<int, int> tap_point(const test::DeviceCall& tap) {
    // "-s SIM123 shell input tap X Y"
    const auto& argv = tap.argv;
    return {std::stoi(argv.at(argv.size() - 2)), std::stoi(argv.at(argv.size() - 1))};
}

TEST(GemClaimsOnDevice, StaticGemTapsTheButtonStoresTheClaimAndCoolsDown) {
    test::write_battle_templates();
    test::BattleEngine battle(
        "static_gem:\n  enabled: true\n  claim_delay_min: 0\n"
        "  claim_delay_max: 0\n  post_claim_cooldown: 10\n" +
        test::static_gem_templates_yaml());
    cv::Rect box;
    battle.device().add_screen("battle", test::battle_screen());
    battle.device().add_screen("battle_gem", test::static_gem_screen({540, 1200}, box));
    battle.device().set_start("battle_gem");
    // Reach of a tap: a quarter of the gem plus the jitter of 10 px.
    battle.device().add_tap("battle_gem", test::grown(box, 10), "battle");
    battle.use_static_gem(11);
    battle.build();
    battle.start();

    ASSERT_TRUE(battle.wait_for_events("claim", 1)) << battle.journal_text();
    std::vector<test::DeviceCall> taps = battle.taps();
    ASSERT_EQ(taps.size(), 1u) << battle.journal_text();
    EXPECT_EQ(taps[0].screen, "battle_gem");
    EXPECT_EQ(taps[0].to, "battle");
    const json::Value claim = battle.events_of("claim")[0].payload;
    EXPECT_TRUE(claim["claim_id"].is_number_integer()) << claim.dump();
    EXPECT_TRUE(claim["timestamp"].is_string()) << claim.dump();
    EXPECT_EQ(claim["automation"], "static_gem");

    auto rows = stored_claims(battle);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].automation_name, "static_gem");
    EXPECT_EQ(rows[0].template_name, "gem");
    EXPECT_EQ(rows[0].x, 540);
    EXPECT_EQ(rows[0].y, 1200);
    EXPECT_EQ(rows[0].gem_amount, 6);
    EXPECT_EQ(json::Value(rows[0].id), claim["claim_id"]);

    // The gem comes back at once; the second tap waits out the cooldown.
    battle.device().set_screen("battle_gem");
    ASSERT_TRUE(battle.wait_for_events("claim", 2)) << battle.journal_text();
    battle.stop();
    taps = battle.taps();
    ASSERT_EQ(taps.size(), 2u) << battle.journal_text();
    EXPECT_GE(taps[1].start - taps[0].start, 8s);
    EXPECT_EQ(taps[1].to, "battle");
    EXPECT_EQ(stored_claims(battle).size(), 2u);
}

TEST(GemClaimsOnDevice, MovingGemTapsThePredictedPointOnItsOrbitOnce) {
    test::write_battle_templates();
    test::BattleEngine battle(
        "moving_gem:\n  enabled: true\n"
        "  orbit_center: {x: 0.5, y: 0.5}\n" +
        test::moving_gem_templates_yaml());
    const cv::Point2d centre{540.0, 1200.0};
    constexpr int screens = 40;
    constexpr double degrees_per_screen = 2.5;  // 10 degrees a second at 250 ms a screen
    battle.device().add_screen("battle", test::battle_screen());
    for (int i = 0; i < screens; ++i) {
        cv::Rect box;
        const std::string name = "orbit_" + std::to_string(i);
        const cv::Point at = test::orbit_point(centre, 300.0, 150.0 + degrees_per_screen * i);
        battle.device().add_screen(name, test::moving_gem_screen(at, box));
        battle.device().add_tap(name, test::grown(box, 30), "battle");
    }
    battle.device().set_start("orbit_0");
    test::Timeline timeline(battle.device(), battle.clock);
    for (int i = 0; i + 1 < screens; ++i)
        timeline.hold("orbit_" + std::to_string(i), 250ms, "orbit_" + std::to_string(i + 1));
    battle.use_moving_gem();
    battle.build();
    timeline.start();
    battle.start();

    ASSERT_TRUE(battle.wait_for_events("claim", 1)) << battle.journal_text();
    // A while on the gem-less screen: nothing more is tapped.
    battle.clock->sleep_for(2s);
    battle.stop();
    timeline.stop();

    const std::vector<test::DeviceCall> taps = battle.taps();
    ASSERT_EQ(taps.size(), 1u) << battle.journal_text();
    ASSERT_TRUE(taps[0].screen.has_value());
    EXPECT_EQ(taps[0].screen->rfind("orbit_", 0), 0u) << *taps[0].screen;
    EXPECT_EQ(taps[0].to, "battle") << "the tap missed the gem on " << *taps[0].screen;
    const json::Value claim = battle.events_of("claim")[0].payload;
    const auto [x, y] = tap_point(taps[0]);
    EXPECT_EQ(claim["x"], x);
    EXPECT_EQ(claim["y"], y);
    auto rows = stored_claims(battle);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].automation_name, "moving_gem");
    EXPECT_EQ(rows[0].gem_amount, 2);
    EXPECT_EQ(rows[0].x, x);
    EXPECT_EQ(rows[0].y, y);
}

}  // namespace
}  // namespace corvane::automations
