// One step of static_gem and of moving_gem with the worker's observation delivered, of
// restart_run tapping the results screen's retry, and of nuke_fleet ten waves before its fleet, on
// a 1080 x 2400 frame and a full snapshot; the reference is BM_CopyGameState, one copy of that
// snapshot (the loop's own cost of stepping an automation). Goal: each step at most 1x the copy.
//
// static_gem runs its delay: every step re-checks the pending gem and refreshes it. moving_gem
// and restart_run tap on every step (reset first, so no cooldown holds them), through a port that
// answers ok. nuke_fleet takes its usual step with the Nuke ready: the wave facts, the target and
// the hold, every fire check and the fire routine up to the target, which is still ahead.

#include <chrono>
#include <memory>

#include <benchmark/benchmark.h>

#include "automations/battle/moving_gem.hpp"
#include "automations/battle/nuke_fleet.hpp"
#include "automations/battle/restart_run.hpp"
#include "automations/battle/static_gem.hpp"
#include "common/clock.hpp"
#include "support/game_state/builders.hpp"

namespace {

using namespace corvane;

// Every gesture answers ok, with the epoch unchanged so each step's frame stays current.
class AnsweringPort final : public automations::InputPort {
public:
    std::uint64_t current_input_epoch() override { return 0; }
    json::Value execute_gesture(std::string_view, std::uint64_t, const adb::InputAction&,
                                bool) override {
        return json::Value{{"error", nullptr}, {"ok", true}, {"screen_epoch", 0}};
    }
};

struct Setup {
    Setup() : state(test::full_snapshot(clock->now_mono())) {
        frame.colour = cv::Mat(2400, 1080, CV_8UC3, cv::Scalar(30, 30, 40));
        frame.grey = cv::Mat(2400, 1080, CV_8UC1, cv::Scalar(30));
        frame.input_epoch = 0;
        frame.captured_at = clock->now_mono();
    }
    std::shared_ptr<common::FakeClock> clock = std::make_shared<common::FakeClock>();
    std::shared_ptr<AnsweringPort> port = std::make_shared<AnsweringPort>();
    automations::SharedGemDetector detector =
        std::make_shared<common::PoisonMutex<detector::GemDetector>>();
    automations::Frame frame;
    game_state::GameState state;
    const std::string serial = "SIM123";
};

automations::GemObservation observation() {
    const automations::GemDetection gem{5, "gem", 0.91, 540, 1200, 100, 100};
    return automations::GemObservation{gem, std::nullopt, gem, "confirmed"};
}

void BM_CopyGameState(benchmark::State& run) {
    Setup setup;
    for (auto _ : run) {
        game_state::GameState copy = setup.state;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyGameState);

void BM_StaticGemTick(benchmark::State& run) {
    Setup setup;
    automations::StaticGemClaim gem(setup.detector, setup.clock, setup.port, 1);
    gem.set_enabled(true);
    gem.apply_settings(json::Value{{"claim_delay_min", 30}, {"claim_delay_max", 30}});
    const automations::StepContext context{setup.frame, setup.state, setup.serial, false};
    for (auto _ : run) {
        gem.observe(observation());
        benchmark::DoNotOptimize(automations::static_gem_tick(gem, context));
    }
    if (gem.state() != automations::StaticGemState::delay)
        run.SkipWithError("the delay did not run");
}
BENCHMARK(BM_StaticGemTick);

void BM_MovingGemTick(benchmark::State& run) {
    Setup setup;
    automations::MovingGemClaim gem(setup.detector, setup.clock, setup.port);
    gem.set_enabled(true);
    const automations::StepContext context{setup.frame, setup.state, setup.serial, false};
    for (auto _ : run) {
        gem.reset();
        gem.observe(observation());
        benchmark::DoNotOptimize(gem.tick(context));
    }
    if (gem.claims() == 0)
        run.SkipWithError("no claim");
}
BENCHMARK(BM_MovingGemTick);

void BM_RestartRunTick(benchmark::State& run) {
    Setup setup;
    setup.state.frame = game_state::FrameGeometry{4, 120, 1080, 2400};
    setup.state.run_controls->results = true;
    setup.state.run_controls->restart = common::Target{common::Bounds{410, 1700, 200, 60}, 0.951};
    automations::RestartRun restart(setup.clock, setup.port);
    restart.set_enabled(true);
    restart.apply_settings(json::Value{{"delay_secs", 0}});
    const automations::StepContext context{setup.frame, setup.state, setup.serial, false};
    for (auto _ : run) {
        restart.reset();
        benchmark::DoNotOptimize(automations::restart_run_tick(restart, context));
    }
    if (restart.restarts() == 0)
        run.SkipWithError("no restart");
}
BENCHMARK(BM_RestartRunTick);

void BM_NukeFleetTick(benchmark::State& run) {
    Setup setup;
    setup.state.frame = game_state::FrameGeometry{4, 120, 1080, 2400};
    setup.state.run_controls->nuke_target =
        common::Target{common::Bounds{480, 1940, 120, 120}, 0.913};
    auto waves = std::make_shared<common::PoisonMutex<wave_tracker::WaveTracker>>();
    {
        auto tracker = waves->lock_ignoring_poison();
        const common::MonoTime now = setup.clock->now_mono();
        wave_tracker::update_wave_reading(*tracker, true, wave_tracker::WaveReading::read(2485, 14),
                                          now - std::chrono::milliseconds(900));
        wave_tracker::update_wave_reading(*tracker, true, wave_tracker::WaveReading::read(2485, 14),
                                          now);
    }
    automations::NukeFleet fleet(nullptr, waves, setup.clock, setup.port);
    fleet.set_enabled(true);
    const automations::StepContext context{setup.frame, setup.state, setup.serial, false};
    for (auto _ : run)
        benchmark::DoNotOptimize(automations::nuke_fleet_tick(fleet, context));
    if (!fleet.holds_claims() || fleet.last_seen_wave() != 2485 || fleet.fires() != 0)
        run.SkipWithError("not the step before the fleet");
}
BENCHMARK(BM_NukeFleetTick);

}  // namespace
