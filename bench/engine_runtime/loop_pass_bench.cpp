// One pass of the main loop with nothing to do, over the fourteen automations with settings
// schemas of the real size: the five settings read, the settings signature, the job decisions on a
// current home screen whose jobs are all paced out, and the walk in which every automation was
// already stepped on that frame; then the same pass when statistics and descriptors are due (every
// 0.25 s, so about every third pass). Both against the pass budget of 100 ms.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "adb/input_coordinator.hpp"
#include "db/database.hpp"
#include "db/settings.hpp"
#include "engine/runtime/loop.hpp"
#include "support/automations/sized_automations.hpp"
#include "support/loop_parts.hpp"
#include "support/test_frame.hpp"

namespace {

using namespace corvane;
using namespace std::chrono_literals;

class LoopBench {
public:
    LoopBench() {
        static std::atomic<int> count{0};
        const std::string uri = "file:loop-bench-" + std::to_string(::getpid()) + "-" +
                                std::to_string(count++) + "?mode=memory";
        auto database = db::open_database(uri, clock);
        if (!database)
            throw std::runtime_error(database.error());
        for (const auto& [key, value] : {std::pair{"adb_device", json::Value("SIM123")},
                                         std::pair{"app_package", json::Value("com.example")},
                                         std::pair{"detector_backend", json::Value("legacy")},
                                         std::pair{"poll_interval", json::Value(1.0)}}) {
            if (!db::set_setting(**database, key, value))
                throw std::runtime_error("set_setting failed");
        }
        context.handles =
            test::make_loop_handles(test::sized_automations(), *database, clock, coordinator);
        context.coordinator = &coordinator;
        context.health = std::make_shared<common::HealthSink>();
        context.handle_step_result = [](const json::Value&) {};
        test::idle_loop_workers(workers, clock);
        loop = std::make_unique<engine::runtime::EngineLoop>(context, workers);

        // The device path, then a current home screen that every automation is stepped on once.
        loop->run_pass();
        test::TestFrameSpec spec;
        spec.device = "SIM123";
        spec.package = "com.example";
        spec.device_generation = loop->state().device_generation;
        spec.settings_generation = loop->state().settings_generation;
        spec.input_epoch = coordinator.current_input_epoch();
        spec.captured_at = clock->now_mono();
        spec.width = 108;
        spec.height = 240;
        engine::runtime::Observation scene;
        scene.frame = test::make_test_frame(spec);
        scene.snapshot.observed_scene = game_state::Scene::home;
        scene.snapshot.scene = game_state::Scene::home;
        scene.snapshot.visibility = game_state::AppVisibility::foreground;
        scene.snapshot.captured_at = spec.captured_at;
        scene.snapshot.frame = game_state::FrameGeometry{1, 1, 108, 240};
        loop->state().latest_scene = scene;
        loop->run_pass();
    }

    // The clock stands still, so the frame stays current and nothing else falls due.
    std::shared_ptr<common::FakeClock> clock = std::make_shared<common::FakeClock>();
    adb::InputCoordinator coordinator;
    engine::runtime::EngineLoopContext context;
    engine::runtime::LoopWorkers workers;
    std::unique_ptr<engine::runtime::EngineLoop> loop;
};

void BM_LoopPassNothingToDo(benchmark::State& state) {
    LoopBench bench;
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.loop->run_pass());
}
BENCHMARK(BM_LoopPassNothingToDo);

void BM_LoopPassStatisticsDue(benchmark::State& state) {
    LoopBench bench;
    for (auto _ : state) {
        bench.loop->state().last_stats = bench.clock->now_mono() - 1s;
        benchmark::DoNotOptimize(bench.loop->run_pass());
    }
}
BENCHMARK(BM_LoopPassStatisticsDue);

}  // namespace
