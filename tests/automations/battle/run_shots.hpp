#pragma once
// The run-screen records and ticks of the battle-farming objects' tests: what a battle, the run
// menu, the exit dialog and the results screen give the snapshot, and a ticker that hands an
// automation one frame and its snapshot on a fake clock, each tick a new snapshot frame unless
// told to repeat the last.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "automations/automation.hpp"
#include "common/clock.hpp"
#include "game_state/game_state.hpp"
#include "support/automations/scripted_input_port.hpp"
#include "support/game_state/builders.hpp"
#include "support/test_frame.hpp"

namespace corvane::test {

inline constexpr int run_width = 720;
inline constexpr int run_height = 1280;

inline common::Target control_at(int x, int y, int width = 90, int height = 120,
                                 double confidence = 0.97) {
    return common::Target{common::Bounds{x, y, width, height}, confidence};
}

// The Demon Mode button's place, and the run menu's button in the upper right.
inline const common::Target demon_button = control_at(60, 1000);
inline const common::Target menu_button = control_at(640, 30, 60, 60);

// The battle with the menu closed and nothing of Demon Mode read.
inline game_state::RunScreen battle_run() {
    game_state::RunScreen run;
    run.battle_visible = true;
    run.menu = menu_button;
    return run;
}

inline game_state::RunScreen demon_ready(double confidence = 0.97) {
    game_state::RunScreen run = battle_run();
    run.demon = game_state::DemonState::ready;
    run.demon_target = demon_button;
    run.demon_target->confidence = confidence;
    run.demon_marker = demon_button.bounds;
    return run;
}

// The effect runs: its glyph where the button was.
inline game_state::RunScreen demon_active() {
    game_state::RunScreen run = battle_run();
    run.demon = game_state::DemonState::active;
    run.demon_marker = common::Bounds{70, 1010, 72, 72};
    return run;
}

inline game_state::RunScreen demon_absent() {
    game_state::RunScreen run = battle_run();
    run.demon = game_state::DemonState::absent;
    return run;
}

inline game_state::RunScreen demon_unknown() {
    return battle_run();
}

// The open run menu with its exit button.
inline game_state::RunScreen menu_opened() {
    game_state::RunScreen run = battle_run();
    run.menu_open = true;
    run.exit_battle = control_at(280, 600, 160, 48);
    return run;
}

inline game_state::RunScreen exit_dialog() {
    game_state::RunScreen run;
    run.surrender = control_at(180, 640, 200, 56);
    run.cancel_exit = control_at(540, 384, 48, 48);
    return run;
}

inline game_state::RunScreen results_screen() {
    game_state::RunScreen run;
    run.results = true;
    run.restart = control_at(240, 896, 200, 56);
    return run;
}

// How one tick's frame and snapshot look.
struct Shot {
    std::optional<game_state::RunScreen> run = battle_run();  // none: no run-screen record
    common::Duration age{};                                   // of the capture at the tick
    std::optional<std::uint64_t> epoch;                       // the port's when none
    int width = run_width;
    int height = run_height;
    game_state::AppVisibility visibility = game_state::AppVisibility::foreground;
    std::optional<std::int64_t> wave;  // a wave reading read `wave_age` before the tick
    common::Duration wave_age{};
    bool same_frame = false;  // the previous tick's snapshot frame again
};

inline Shot on(game_state::RunScreen run) {
    Shot shot;
    shot.run = std::move(run);
    return shot;
}

class RunTicker {
public:
    RunTicker(std::shared_ptr<common::FakeClock> clock, std::shared_ptr<ScriptedInputPort> port)
        : clock_(std::move(clock)), port_(std::move(port)) {}

    automations::StepEvent tick(automations::Automation& automation, const Shot& shot = {},
                                bool dry_run = false) {
        TestFrameSpec spec;
        spec.width = shot.width;
        spec.height = shot.height;
        spec.input_epoch = shot.epoch.value_or(port_->epoch);
        spec.captured_at = clock_->now_mono() - shot.age;
        const auto frame = make_test_frame(spec);
        game_state::GameState state = full_snapshot(frame->captured_at);
        if (!shot.same_frame)
            ++sequence_;
        state.frame = game_state::FrameGeometry{1, sequence_, shot.width, shot.height};
        state.visibility = shot.visibility;
        state.run_controls = shot.run;
        state.wave.reset();
        if (shot.wave)
            state.wave = game_state::NumberReading{"wave_ocr", *shot.wave,
                                                   clock_->now_mono() - shot.wave_age};
        return automation.tick(automations::StepContext{*frame, state, serial, dry_run});
    }

    // A tick `step` later.
    automations::StepEvent next(automations::Automation& automation, common::Duration step,
                                const Shot& shot = {}, bool dry_run = false) {
        clock_->advance(step);
        return tick(automation, shot, dry_run);
    }

    const std::string serial = "SIM123";

private:
    std::shared_ptr<common::FakeClock> clock_;
    std::shared_ptr<ScriptedInputPort> port_;
    std::uint64_t sequence_ = 0;
};

}  // namespace corvane::test
