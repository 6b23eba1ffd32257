// One demon_mode_tick of farm_demon_mode in each phase on a 1080 x 2400 frame and a full snapshot
// showing what that phase acts on; the reference is BM_CopyGameState (automations_bench.cpp), one
// copy of that snapshot, the loop's own cost of stepping an automation. Goal: each tick at most 1x
// the copy.
//
// Every iteration is a new snapshot frame, so the gate runs whole each time. The ticks are dry
// runs where the phase would tap: the guarded tap then reports its action event on every stable
// frame and the phase stays, the costliest path a phase has short of sending input.

#include <chrono>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "automations/battle/demon_mode.hpp"
#include "common/clock.hpp"
#include "support/game_state/builders.hpp"

namespace {

using namespace corvane;
using automations::RunPhase;
using game_state::DemonState;

// No input is sent in these ticks; the epoch stays 0.
class QuietPort final : public automations::InputPort {
public:
    std::uint64_t current_input_epoch() override { return 0; }
    json::Value execute_gesture(std::string_view, std::uint64_t, const adb::InputAction&,
                                bool) override {
        return json::Value{{"error", nullptr}, {"ok", true}, {"screen_epoch", 0}};
    }
};

common::Target control(int x, int y, int width, int height) {
    return common::Target{common::Bounds{x, y, width, height}, 0.97};
}

struct PhaseSetup {
    RunPhase phase;
    bool effect;  // the effect was seen in this cycle
    bool dry_run;
    void (*screen)(game_state::RunScreen&);
};

void demon_ready(game_state::RunScreen& run) {
    run.demon = DemonState::ready;
    run.demon_target = control(80, 2000, 120, 120);
    run.demon_marker = run.demon_target->bounds;
}
void demon_active(game_state::RunScreen& run) {
    run.demon = DemonState::active;
    run.demon_marker = common::Bounds{104, 2024, 72, 72};
}
void demon_absent(game_state::RunScreen& run) {
    run.demon = DemonState::absent;
}
void menu_open(game_state::RunScreen& run) {
    run.menu_open = true;
    run.exit_battle = control(360, 1200, 240, 72);
}
void exit_dialog(game_state::RunScreen& run) {
    run.battle_visible = false;
    run.surrender = control(270, 1200, 300, 84);
    run.cancel_exit = control(810, 720, 72, 72);
}
void results(game_state::RunScreen& run) {
    run.battle_visible = false;
    run.results = true;
    run.restart = control(360, 1680, 300, 84);
}

const PhaseSetup phases[] = {
    {RunPhase::first, false, true, demon_ready},
    {RunPhase::confirming, false, true, demon_active},
    {RunPhase::effect_running, true, false, demon_absent},
    {RunPhase::opening_run_menu, true, true, demon_absent},
    {RunPhase::exiting_battle, true, true, menu_open},
    {RunPhase::surrendering_run, true, true, exit_dialog},
    {RunPhase::restarting_run, true, true, results},
    {RunPhase::confirming_new_run, true, true, demon_ready},
    {RunPhase::recovering_screen, true, true, menu_open},
};

void BM_DemonModeTick(benchmark::State& run, int phase) {
    const PhaseSetup& setup = phases[phase];
    auto clock = std::make_shared<common::FakeClock>();
    auto port = std::make_shared<QuietPort>();
    automations::Frame frame;
    frame.colour = cv::Mat(2400, 1080, CV_8UC3, cv::Scalar(30, 30, 40));
    frame.grey = cv::Mat(2400, 1080, CV_8UC1, cv::Scalar(30));
    frame.input_epoch = 0;
    frame.captured_at = clock->now_mono();
    game_state::GameState state = test::full_snapshot(frame.captured_at);
    state.frame = game_state::FrameGeometry{4, 120, 1080, 2400};
    // The battle as the cycle saw it while the effect ran, before this phase's screen.
    game_state::GameState seen = state;
    demon_active(*seen.run_controls);
    setup.screen(*state.run_controls);
    const std::string serial = "SIM123";

    automations::DemonMode demon(clock, port, true);
    demon.set_enabled(true);
    if (setup.effect) {
        for (int i = 0; i < 2; ++i) {
            ++seen.frame->sequence;
            demon.tick(automations::StepContext{frame, seen, serial, false});
        }
        if (!demon.effect_observed())
            run.SkipWithError("the effect was not seen");
        demon.run_flow().flow_started_at = clock->now_mono();
    }
    automations::set_flow_phase(demon.run_flow(), setup.phase, clock->now_mono());
    state.frame->sequence = 1000;
    const automations::StepContext context{frame, state, serial, setup.dry_run};
    for (auto _ : run) {
        ++state.frame->sequence;
        benchmark::DoNotOptimize(automations::demon_mode_tick(demon, context));
    }
    if (demon.flow().phase != setup.phase)
        run.SkipWithError("the phase changed");
    run.SetLabel("vs BM_CopyGameState");
}
BENCHMARK_CAPTURE(BM_DemonModeTick, waiting_for_demon_mode, 0);
BENCHMARK_CAPTURE(BM_DemonModeTick, confirming_demon_mode, 1);
BENCHMARK_CAPTURE(BM_DemonModeTick, waiting_for_demon_mode_to_end, 2);
BENCHMARK_CAPTURE(BM_DemonModeTick, opening_run_menu, 3);
BENCHMARK_CAPTURE(BM_DemonModeTick, exiting_battle, 4);
BENCHMARK_CAPTURE(BM_DemonModeTick, surrendering_run, 5);
BENCHMARK_CAPTURE(BM_DemonModeTick, restarting_run, 6);
BENCHMARK_CAPTURE(BM_DemonModeTick, confirming_new_run, 7);
BENCHMARK_CAPTURE(BM_DemonModeTick, recovering_screen, 8);

}  // namespace
