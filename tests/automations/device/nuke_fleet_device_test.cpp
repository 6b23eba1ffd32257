// nuke_fleet end to end: the real automation in the whole engine on the real clock and the real
// OCR, over the simulated game's battle running through waves 2483 to 2497 of tier 14 with the Nuke
// ready. The claim visits wait while the fleet is near, the Nuke goes off once at the fleet, the
// wave is stored, and a new run's first wave clears it.

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "automations/battle/nuke_fleet.hpp"
#include "common/log_capture.hpp"
#include "db/settings.hpp"
#include "engine/status.hpp"
#include "game_controls/run_screen_templates.hpp"
#include "support/real_ocr.hpp"
#include "support/run_screens.hpp"
#include "support/screen_templates.hpp"
#include "support/simulated_game/battle_engine.hpp"
#include "support/simulated_game/timeline.hpp"
#include "support/templates_folder.hpp"
#include "support/wave_lines.hpp"
#include "test_paths.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTarget = "app_lib::automations::nuke_fleet";
constexpr std::int64_t first_wave = 2483;
constexpr std::int64_t last_wave = 2497;

// What the claim automation saw of nuke_fleet at one of its ticks.
struct ClaimTick {
    bool holds = false;
    bool hold_logged = false;
    std::uint64_t fires = 0;
};

std::string wave_screen(std::int64_t wave, bool ready) {
    return "wave_" + std::to_string(wave) + (ready ? "" : "_spent");
}

std::optional<json::Value> stored_wave(test::BattleEngine& battle) {
    // The file as another connection reads it.
    auto reopened = battle.files.open();
    auto value = db::get_setting(*reopened, nuke_fleet_wave_key);
    EXPECT_TRUE(value.has_value()) << (value ? "" : value.error());
    return value.value_or(std::nullopt);
}

TEST(NukeFleetOnDevice, TheNukeGoesOffOnceAtTheFleetWhileTheClaimsWait) {
    test::use_built_ocr_helper(CORVANE_EXECUTABLE, CORVANE_BUILT_OCR_DIR);
    const auto& folder = test::templates_folder();
    cv::imwrite((folder / "stats.png").string(), test::stats_template());
    test::write_template("missions_menu_closed.png");
    test::write_run_screen_templates(folder);
    game_controls::run_screen_templates().reset_for_tests();

    test::BattleEngine battle("moving_gem:\n  enabled: false\n");
    // The HUD marker's top edge, as the scene probe reports it.
    const double marker_y = (test::screen_height * 0.30 - 20) / test::screen_height;
    common::Bounds nuke;
    auto draw = [&](std::int64_t wave, bool ready) {
        test::ScreenFrame screen(test::screen_width, test::screen_height);
        test::paste_hud(screen);
        test::paste_menu_button(screen, false);
        if (ready)
            nuke = test::paste_ringed(screen, "nuke.png", 480, 1940, test::ring_green);
        test::paste_wave_lines(screen.colour(), wave, 14, marker_y, test::screen_width - 120);
        return screen.colour().clone();
    };
    test::Timeline timeline(battle.device(), battle.clock);
    for (std::int64_t wave = first_wave; wave <= last_wave; ++wave) {
        for (bool ready : {true, false}) {
            battle.device().add_screen(wave_screen(wave, ready), draw(wave, ready));
            if (wave < last_wave)
                timeline.hold(wave_screen(wave, ready), 1500ms, wave_screen(wave + 1, ready));
        }
        battle.device().add_tap(wave_screen(wave, true),
                                cv::Rect(nuke.x, nuke.y, nuke.width, nuke.height),
                                wave_screen(wave, false));
    }
    battle.device().add_screen("new_run", draw(3, true));
    battle.device().set_start(wave_screen(first_wave, true));

    battle.store_setting("automation.nuke_fleet.enabled", true);
    battle.store_setting("automation.nuke_fleet.settings",
                         json::Value{{"tier", "auto"}, {"match_threshold", 0.8}});
    battle.store_setting("automation.claim_guild_rewards.enabled", true);
    battle.use_nuke_fleet();
    battle.build();
    ASSERT_NE(battle.nuke_fleet, nullptr);
    ASSERT_TRUE(battle.nuke_fleet->enabled());

    common::LogCapture log;
    std::mutex mutex;
    std::vector<ClaimTick> claim_ticks;
    test::ScriptedAutomation& claim = battle.registry["claim_guild_rewards"];
    ASSERT_TRUE(claim.enabled());
    claim.wants_to_run_answers = true;
    // On the engine thread, inside the claim's own step.
    claim.on_tick = [&](const StepContext&) {
        const ClaimTick tick{battle.nuke_fleet->holds_claims(),
                             log.count(common::LogLevel::info, kTarget,
                                       "Nuke Fleet holding claim visits for wave 2495") > 0,
                             battle.nuke_fleet->fires()};
        std::lock_guard held(mutex);
        claim_ticks.push_back(tick);
    };
    // Polls the claim's ticks until `ready` holds for them.
    const auto wait_for_claims =
        [&](const std::function<bool(const std::vector<ClaimTick>&)>& ready) {
            const auto until = std::chrono::steady_clock::now() + test::battle_deadline;
            while (std::chrono::steady_clock::now() < until) {
                {
                    std::lock_guard held(mutex);
                    if (ready(claim_ticks))
                        return true;
                }
                std::this_thread::sleep_for(50ms);
            }
            return false;
        };
    battle.start();
    // The battle runs on once the claims have had a step, far from the fleet.
    const bool claims_ticked = wait_for_claims([](const auto& ticks) { return !ticks.empty(); });
    ASSERT_TRUE(claims_ticked);
    timeline.start();

    ASSERT_TRUE(battle.wait_for_events("nuke_fleet_fired", 1)) << battle.journal_text();
    // The claims come back once the fleet is behind.
    EXPECT_TRUE(wait_for_claims(
        [](const auto& ticks) { return !ticks.empty() && ticks.back().fires == 1; }));

    const json::Value fired = battle.events_of("nuke_fleet_fired")[0].payload;
    EXPECT_EQ(fired["target_wave"], 2495);
    EXPECT_EQ(fired["dry_run"], false);
    ASSERT_TRUE(fired["wave"].is_number_integer()) << fired.dump();
    const std::int64_t wave = fired["wave"].get<std::int64_t>();
    EXPECT_GE(wave, 2495);
    EXPECT_LE(wave, last_wave);
    EXPECT_EQ(fired["x"], nuke.x + nuke.width / 2);
    EXPECT_EQ(fired["y"], nuke.y + nuke.height / 2);
    EXPECT_EQ(
        log.count(common::LogLevel::info, kTarget, "Nuke Fleet holding claim visits for wave 2495"),
        1u);

    const std::vector<test::DeviceCall> taps = battle.taps();
    ASSERT_EQ(taps.size(), 1u) << battle.journal_text();
    ASSERT_TRUE(taps[0].screen) << battle.journal_text();
    const std::int64_t tapped_on = std::stoll(taps[0].screen->substr(5));
    EXPECT_GE(tapped_on, 2495) << battle.journal_text();
    EXPECT_EQ(taps[0].to, wave_screen(tapped_on, false));

    ASSERT_TRUE(stored_wave(battle));
    EXPECT_EQ(*stored_wave(battle), json::Value(wave));
    // The next target needs a fresh tier reading, which a slow build may briefly lack: the status
    // is read until it shows one.
    json::Value next_nuke_wave;
    const auto status_by = std::chrono::steady_clock::now() + test::battle_deadline;
    while (std::chrono::steady_clock::now() < status_by) {
        {
            auto held = battle.engine->lock_ignoring_poison();
            next_nuke_wave = engine::engine_status(*held)["next_nuke_wave"];
        }
        if (!next_nuke_wave.is_null())
            break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(next_nuke_wave, 3495);

    {
        std::lock_guard held(mutex);
        ASSERT_FALSE(claim_ticks.empty());
        EXPECT_FALSE(claim_ticks.front().hold_logged) << "the claims were held from the start";
        for (const ClaimTick& tick : claim_ticks)
            EXPECT_FALSE(tick.holds) << "a claim step while nuke_fleet held the claims";
        EXPECT_EQ(claim_ticks.back().fires, 1u) << "no claim step after the fire";
    }

    // A new run: its first wave clears the stored one.
    battle.device().set_screen("new_run");
    const auto cleared_by = std::chrono::steady_clock::now() + test::battle_deadline;
    while (std::chrono::steady_clock::now() < cleared_by &&
           stored_wave(battle) != std::optional<json::Value>(nullptr))
        std::this_thread::sleep_for(100ms);
    battle.stop();
    timeline.stop();
    EXPECT_EQ(stored_wave(battle), std::optional<json::Value>(nullptr));
    EXPECT_EQ(battle.taps().size(), 1u) << battle.journal_text();
}

}  // namespace
}  // namespace corvane::automations
