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

#include "automations/descriptors.hpp"
#include "automations/registry_table.hpp"
#include "db/database.hpp"
#include "engine/automation_engine.hpp"
#include "engine/lifecycle.hpp"
#include "engine/list_routines.hpp"
#include "engine/registry.hpp"
#include "engine/status.hpp"

namespace {

using namespace corvane;

json::Value schema_of(std::size_t entries, bool with_options) {
    json::Value schema = json::Value::array();
    for (std::size_t index = 0; index < entries; ++index) {
        const std::string key = "setting_" + std::to_string(index);
        if (with_options && index < 3) {
            const std::size_t names = index == 0 ? 17 : index == 1 ? 18 : 13;
            std::vector<automations::SelectOption> options;
            for (std::size_t option = 0; option < names; ++option)
                options.push_back({"upgrade_" + std::to_string(option),
                                   "Upgrade number " + std::to_string(option)});
            schema.push_back(
                automations::select_setting(key, "Priority list", "upgrade_0", options));
        } else if (index % 3 == 0) {
            schema.push_back(automations::bool_setting(key, "A switch of the automation", true));
        } else {
            schema.push_back(automations::number_setting(key, "A number of the automation", 0.75,
                                                         0.5, 1.0, 0.01));
        }
    }
    return schema;
}

class BenchAutomation final : public automations::Automation {
public:
    BenchAutomation(std::string_view id, std::string_view description, json::Value schema)
        : id_(id), description_(description), schema_(std::move(schema)) {
        status_ = json::Value{{"status", "waiting_for_battle"}, {"claims", 12}, {"next_wave", 40}};
    }
    std::string_view id() const override { return id_; }
    std::string_view description() const override { return description_; }
    bool enabled() const override { return enabled_; }
    void set_enabled(bool enabled) override { enabled_ = enabled; }
    json::Value settings_schema() override { return schema_; }
    void apply_settings(const json::Value&) override {}
    automations::StepEvent tick(const automations::StepContext&) override { return {}; }
    void reset() override {}
    json::Value status_snapshot() override { return status_; }

private:
    std::string id_;
    std::string description_;
    json::Value schema_;
    json::Value status_;
    bool enabled_ = true;
};

engine::AutomationList bench_automations() {
    const std::size_t sizes[14] = {5, 9, 3, 6, 6, 4, 4, 15, 12, 3, 3, 3, 3, 5};
    engine::AutomationList list;
    for (std::size_t index = 0; index < automations::registry_table.size(); ++index) {
        const auto& entry = automations::registry_table[index];
        list.push_back(std::make_unique<BenchAutomation>(entry.id, entry.description,
                                                         schema_of(sizes[index], index == 8)));
    }
    return list;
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
    auto config = detector::YamlValue::parse("{}");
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
