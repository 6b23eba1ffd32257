// The engine's lists and status: the main loop builds the descriptor list and the configuration
// entries on every pass (up to 10 a second), and the front-end polls the status every 5 s.
// Fourteen automations with settings schemas of the real size: one of 12 entries holding option
// lists of 17, 18 and 13 names, the others 3 to 15 entries.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "db/database.hpp"
#include "engine/automation_engine.hpp"
#include "engine/lifecycle.hpp"
#include "engine/list_routines.hpp"
#include "engine/registry.hpp"
#include "engine/status.hpp"
#include "support/automations/sized_automations.hpp"

namespace {

using namespace corvane;

engine::AutomationList bench_automations() {
    return test::sized_automations();
}

class NoSink final : public engine::EngineEventSink {
public:
    common::Result<void> emit(std::string_view, const json::Value&) override { return {}; }
};

// An engine over an in-memory database (each call its own).
engine::AutomationEngine bench_engine() {
    static std::atomic<int> count{0};
    const std::string uri = "file:engine-bench-" + std::to_string(::getpid()) + "-" +
                            std::to_string(count++) + "?mode=memory";
    auto database = db::open_database(uri, common::system_clock());
    if (!database)
        throw std::runtime_error(database.error());
    auto config = resources::YamlValue::parse("{}");
    if (!config)
        throw std::runtime_error(config.error());
    engine::EngineServices services{
        .app = std::make_shared<NoSink>(),
        .db = *database,
        .clock = common::system_clock(),
        .thread_body =
            [](engine::EngineThreadHandles handles) {
                while (handles.running->load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            },
    };
    return engine::build_engine(std::move(services), *config,
                                [](const engine::RegistryParts&) { return bench_automations(); });
}

void BM_DescribeAllAutomations(benchmark::State& state) {
    engine::AutomationList list = bench_automations();
    for (auto _ : state) {
        engine::DescriptorList descriptors = engine::describe_all_automations(list);
        benchmark::DoNotOptimize(descriptors);
    }
}
BENCHMARK(BM_DescribeAllAutomations);

void BM_AutomationConfigEntries(benchmark::State& state) {
    engine::AutomationList list = bench_automations();
    for (auto _ : state) {
        json::Value entries = engine::automation_config_entries(list);
        benchmark::DoNotOptimize(entries);
    }
}
BENCHMARK(BM_AutomationConfigEntries);

void BM_EngineStatusIdle(benchmark::State& state) {
    engine::AutomationEngine engine = bench_engine();
    for (auto _ : state) {
        json::Value status = engine::engine_status(engine);
        benchmark::DoNotOptimize(status);
    }
}
BENCHMARK(BM_EngineStatusIdle);

void BM_EngineStatusRunning(benchmark::State& state) {
    engine::AutomationEngine engine = bench_engine();
    engine::start_engine(engine);
    for (auto _ : state) {
        json::Value status = engine::engine_status(engine);
        benchmark::DoNotOptimize(status);
    }
    engine::stop_engine(engine);
}
BENCHMARK(BM_EngineStatusRunning);

}  // namespace
