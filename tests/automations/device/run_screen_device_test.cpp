// The run-screen observer in the engine's scene worker on the simulated game: a scripted
// restart_run taps the retry it is shown on the results screen, then sees the battle's nuke and
// Demon Mode ready and, on the exit dialog, its surrender. Template mode throughout.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "adb/input_coordinator.hpp"
#include "engine/status.hpp"
#include "game_controls/run_screen_templates.hpp"
#include "game_state/game_state.hpp"
#include "game_state/run_screen.hpp"
#include "support/moving_frames.hpp"
#include "support/run_screens.hpp"
#include "support/screen_templates.hpp"
#include "support/simulated_game/battle_engine.hpp"
#include "support/templates_folder.hpp"

namespace corvane::game_controls {
namespace {

using namespace std::chrono_literals;
using game_state::Scene;

// What the scripted restart_run saw on one tick.
struct SeenTick {
    // Keeps its default value on a tick whose state carries no run controls.
    game_state::RunScreen run;
    // Empty when the tick came without scene evidence, which keeps that case apart from an empty
    // source text.
    std::optional<std::string> evidence;
};

// Hands what the scripted automation saw to the test thread. Ticks are added and never removed, so
// a condition that held on one tick can still be found after the screen has moved on.
class Ticks {
public:
    void add(SeenTick tick) {
        std::lock_guard held(mutex_);
        ticks_.push_back(std::move(tick));
        changed_.notify_all();
    }
    // Waits for a tick that `ready` accepts; false at the deadline.
    bool wait(const std::function<bool(const SeenTick&)>& ready) {
        std::unique_lock held(mutex_);
        // The predicate is checked before the first sleep, so a tick added before this call counts
        // as well. Each wake-up scans the whole list again under the lock.
        return changed_.wait_for(held, test::battle_deadline,
                                 [&] { return std::any_of(ticks_.begin(), ticks_.end(), ready); });
    }
    // Gives the oldest match as a copy: a later push_back may move the vector's elements once the
    // lock is released.
    std::optional<SeenTick> first(const std::function<bool(const SeenTick&)>& ready) {
        std::lock_guard held(mutex_);
        const auto found = std::find_if(ticks_.begin(), ticks_.end(), ready);
        return found == ticks_.end() ? std::nullopt : std::optional<SeenTick>(*found);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<SeenTick> ticks_;
};

// Compares position and size separately, with the limit included: with `by` 3, an x of 880 matches
// 877 to 883.
bool near(const common::Bounds& a, const common::Bounds& b, int by) {
    return std::abs(a.x - b.x) <= by && std::abs(a.y - b.y) <= by &&
           std::abs(a.width - b.width) <= by && std::abs(a.height - b.height) <= by;
}

TEST(RunScreenOnDevice, TheRetryTapLeadsToTheBattleAndTheExitDialogIsSeen) {
    const auto& folder = test::templates_folder();
    cv::imwrite((folder / "stats.png").string(), test::stats_template());
    test::write_template("missions_menu_closed.png");
    test::write_run_screen_templates(test::templates_folder());
    run_screen_templates().reset_for_tests();

    test::BattleEngine battle("moving_gem:\n  enabled: false\n");
    test::ScreenFrame battle_screen(1080, 2400);
    test::paste_hud(battle_screen);
    test::paste_menu_button(battle_screen, false);
    // The drawn box is kept to compare with the target the observer reports; for Demon Mode only
    // the ready state is checked.
    const common::Bounds nuke =
        test::paste_ringed(battle_screen, "nuke.png", 880, 2000, test::ring_green);
    test::paste_ringed(battle_screen, "demon_ready_native.png", 80, 2000, test::ring_pink);
    test::ScreenFrame results_screen(1080, 2400);
    const test::ResultsBoxes results = test::paste_results(results_screen);
    test::ScreenFrame exit_screen(1080, 2400);
    test::paste_exit_dialog(exit_screen);
    battle.device().add_screen("battle", battle_screen.colour());
    battle.device().add_screen("results", results_screen.colour());
    battle.device().add_screen("exit", exit_screen.colour());
    battle.device().set_start("results");
    const common::Bounds& retry = results.retry;
    battle.device().add_tap("results", cv::Rect(retry.x, retry.y, retry.width, retry.height),
                            "battle");
    battle.store_setting("automation.restart_run.enabled", true);
    battle.build();

    Ticks ticks;
    // use_restart_run is not called here, so the registry's scripted automation answers under this
    // name and the test decides what each tick does.
    test::ScriptedAutomation& restart = battle.registry["restart_run"];
    ASSERT_TRUE(restart.enabled());
    restart.runs_in_battle_answers = true;
    restart.tick_answer = [&](const automations::StepContext& context) -> automations::StepEvent {
        const auto& state = context.game_state;
        SeenTick tick;
        if (state.run_controls)
            tick.run = *state.run_controls;
        if (state.scene_evidence)
            tick.evidence = state.scene_evidence->source;
        // Recorded before the tap below, so the results tick is in the list by the time the screen
        // can change.
        ticks.add(tick);
        // Both are needed: `results` limits the tap to the results screen, and `restart` supplies
        // the box to tap.
        if (state.run_controls && state.run_controls->results && state.run_controls->restart) {
            const common::Bounds& box = state.run_controls->restart->bounds;
            // Aims at the middle of the box the observer found, not of the one drawn, so a wrong
            // box would miss the tap area and never lead to the battle.
            adb::execute_gesture(context.adb_device, context.frame.input_epoch,
                                 adb::Tap{box.x + box.width / 2, box.y + box.height / 2}, false);
        }
        return std::nullopt;
    };
    battle.start();

    // The order matters: only a capture of the battle that follows the retry tap counts. A tap to
    // "battle" and then a screencap on "battle" passes; the same two calls reversed do not.
    ASSERT_TRUE(battle.wait_for_calls([](const std::vector<test::DeviceCall>& calls) {
        bool tapped = false;
        for (const auto& call : calls) {
            if (call.action == "tap" && call.to == std::optional<std::string>("battle"))
                tapped = true;
            else if (tapped && call.action.starts_with("screencap") &&
                     call.screen == std::optional<std::string>("battle"))
                return true;
        }
        return false;
    })) << battle.journal_text();
    // All three must hold on the same tick, so readings from different frames cannot add up to a
    // match.
    const auto in_battle = [](const SeenTick& tick) {
        return tick.run.battle_visible && tick.run.nuke == game_state::NukeState::ready &&
               tick.run.demon == game_state::DemonState::ready;
    };
    ASSERT_TRUE(ticks.wait(in_battle));
    // A match is certain to exist here, since the wait has just found one and the list only grows.
    const SeenTick seen_battle = *ticks.first(in_battle);
    ASSERT_TRUE(seen_battle.run.nuke_target);
    EXPECT_TRUE(near(seen_battle.run.nuke_target->bounds, nuke, 3));
    // Needs no wait: the tap that led to the battle was sent from a tick with `results` set, and
    // that tick was stored first.
    const auto on_results = ticks.first([](const SeenTick& tick) { return tick.run.results; });
    ASSERT_TRUE(on_results);
    EXPECT_EQ(on_results->evidence, "run_results_controls");

    // No tap leads to the exit dialog, so the test switches the screen itself. Requiring the
    // battle to be out of view as well ties the match to the dialog.
    battle.device().set_screen("exit");
    const auto on_exit = [](const SeenTick& tick) {
        return tick.run.surrender.has_value() && !tick.run.battle_visible;
    };
    ASSERT_TRUE(ticks.wait(on_exit)) << battle.journal_text();
    EXPECT_EQ(ticks.first(on_exit)->evidence, "run_exit_dialog");
    {
        // The engine stays locked while its status is read, and the block releases it before the
        // stop.
        auto held = battle.engine->lock_ignoring_poison();
        const json::Value status = engine::engine_status(*held);
        const json::Value& controls = status["game_state"]["run_controls"];
        ASSERT_TRUE(controls.is_object()) << status.dump();
        // The exit screen gives the same record on every capture.
        EXPECT_EQ(json::to_compact_text(controls),
                  json::to_compact_text(game_state::run_screen_json(ticks.first(on_exit)->run)));
    }
    battle.stop();
}

}  // namespace
}  // namespace corvane::game_controls
