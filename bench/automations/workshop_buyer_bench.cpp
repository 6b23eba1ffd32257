// The workshop buyer's descriptor (12 entries, 96 options in six lists; descriptors are published
// up to ten times a second) against the registry stand-in of the same size, and one step's
// selection calls on a six-row panel and a 48-record catalog against the workshop reader's cheap
// path for an unchanged 1080 x 2400 frame; one whole step of the purchase flow on that panel, and
// one swipe plan (stepped up to twice a second), against the same path. Goal for the selection,
// the step and the plan: at most 1x that path.

#include <chrono>
#include <memory>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include "automations/upkeep/workshop_flow.hpp"
#include "automations/upkeep/workshop_scroll.hpp"
#include "automations/upkeep/workshop_selection.hpp"
#include "automations/upkeep/workshop_upgrades.hpp"
#include "common/clock.hpp"
#include "support/automations/sized_automations.hpp"
#include "support/automations/workshop_builders.hpp"
#include "support/game_state/builders.hpp"
#include "workshop/catalog.hpp"
#include "workshop/read_cache.hpp"

namespace {

using namespace corvane;
using namespace std::chrono_literals;
using workshop::Category;

class NoPort final : public automations::InputPort {
public:
    std::uint64_t current_input_epoch() override { return 0; }
    json::Value execute_gesture(std::string_view, std::uint64_t, const adb::InputAction&,
                                bool) override {
        return json::Value::object();
    }
};

// Answers every gesture as done, under an epoch that never moves.
class AcceptingPort final : public automations::InputPort {
public:
    std::uint64_t current_input_epoch() override { return 0; }
    json::Value execute_gesture(std::string_view, std::uint64_t, const adb::InputAction&,
                                bool) override {
        return json::Value{{"error", nullptr}, {"ok", true}, {"screen_epoch", 0}};
    }
};

std::unique_ptr<automations::WorkshopUpgrades> configured_buyer(
    std::shared_ptr<common::FakeClock> clock = std::make_shared<common::FakeClock>(),
    std::shared_ptr<automations::InputPort> port = std::make_shared<NoPort>()) {
    auto buyer = automations::new_workshop_upgrades(std::move(clock), std::move(port));
    auto patch = json::parse_json_value(
        R"({"attack_enabled":true,"defense_enabled":true,"utility_enabled":true,)"
        R"("attack_upgrades":"Damage, Attack Speed, Range, Super Crit Chance",)"
        R"("defense_upgrades":"Health, Orbs, Wall Rebuild","utility_upgrades":"Cash Bonus",)"
        R"("attack_priorities":{"Damage":3,"Range":2}})");
    buyer->apply_settings(*patch);
    return buyer;
}

void BM_DescribeWorkshopBuyer(benchmark::State& state) {
    auto buyer = configured_buyer();
    for (auto _ : state)
        benchmark::DoNotOptimize(buyer->describe());
    state.SetLabel("vs BM_DescribeWorkshopStandIn");
}
BENCHMARK(BM_DescribeWorkshopBuyer)->Unit(benchmark::kMicrosecond);

void BM_DescribeWorkshopStandIn(benchmark::State& state) {
    auto list = test::sized_automations();
    automations::Automation& stand_in = *list[8];
    for (auto _ : state)
        benchmark::DoNotOptimize(stand_in.describe());
}
BENCHMARK(BM_DescribeWorkshopStandIn)->Unit(benchmark::kMicrosecond);

// Six attack cards on screen and 16 catalog records in each category (48 in all), 17 of the
// attack ones real catalog names.
struct SelectionSetup {
    SelectionSetup() {
        const auto now = clock.now_mono();
        const auto& names = workshop::workshop_catalog_names(Category::attack);
        std::vector<workshop::WorkshopRow> rows;
        for (std::size_t i = 4; i < 10; ++i) {
            auto row = test::workshop_row(names[i], 100.0 * static_cast<double>(i + 1));
            row.button_enabled = true;
            rows.push_back(row);
        }
        state = test::full_snapshot(now);
        state.workshop_catalog.erase(Category::attack);
        for (std::size_t i = 0; i < 16; ++i)
            test::add_catalog_record(
                state, Category::attack,
                test::catalog_record(names[i], 50.0 * static_cast<double>(i + 1), now - 10s));
        state.workshop = test::workshop_panel(Category::attack, rows);
        state.workshop->cash = 5000.0;
        wanted = {"Damage",           "Attack Speed",      "Range",
                  "Multishot Chance", "Super Crit Chance", "Bogus"};
        scroll = automations::fresh_scroll_state(Category::attack);
    }
    common::FakeClock clock;
    std::unique_ptr<automations::WorkshopUpgrades> buyer = configured_buyer();
    game_state::GameState state;
    std::vector<std::string> wanted;
    automations::ScrollState scroll;
};

void BM_WorkshopSelectionStep(benchmark::State& run) {
    SelectionSetup setup;
    const auto& panel = *setup.state.workshop;
    const auto now = setup.clock.now_mono();
    const auto& priorities = setup.buyer->priorities[0];
    for (auto _ : run) {
        auto best = automations::best_visible_candidate(panel, setup.wanted, setup.state,
                                                        setup.buyer->failed_rows, priorities);
        benchmark::DoNotOptimize(automations::offscreen_target(
            panel, setup.wanted, setup.state, setup.buyer->failed_rows, setup.scroll, best, now,
            priorities));
        benchmark::DoNotOptimize(automations::work_remains_offscreen(
            setup.wanted, panel, setup.state, Category::attack, setup.scroll, now));
        for (std::size_t index = 0; index < 3; ++index)
            benchmark::DoNotOptimize(
                automations::category_has_work(*setup.buyer, index, setup.state));
        benchmark::DoNotOptimize(best);
    }
    run.SetLabel("vs BM_WorkshopPanelUnchangedFrame");
}
BENCHMARK(BM_WorkshopSelectionStep)->Unit(benchmark::kMicrosecond);

// One step that verifies nothing, chooses among the six cards and taps the best: the flow's
// memory of the previous step is cleared each time, so every step takes the whole path.
void BM_WorkshopStep(benchmark::State& run) {
    SelectionSetup setup;
    auto clock = std::make_shared<common::FakeClock>();
    auto buyer = configured_buyer(clock, std::make_shared<AcceptingPort>());
    buyer->set_enabled(true);
    const auto now = clock->now_mono();
    setup.state.captured_at = now;
    setup.state.frame = game_state::FrameGeometry{4, 0, 1080, 2400};
    automations::Frame frame;
    frame.captured_at = now;
    frame.input_epoch = 0;
    const std::string serial = "SIM123";
    std::uint64_t sequence = 0;
    for (auto _ : run) {
        setup.state.frame->sequence = ++sequence;
        buyer->pending_purchase.reset();
        buyer->next_action_at.reset();
        buyer->buys_in_a_row = 0;
        benchmark::DoNotOptimize(automations::workshop_step(
            *buyer, automations::StepContext{frame, setup.state, serial, false}));
    }
    run.SetLabel(buyer->state + " vs BM_WorkshopPanelUnchangedFrame");
}
BENCHMARK(BM_WorkshopStep)->Unit(benchmark::kMicrosecond);

// One swipe plan on the six-card panel from a state that has seen two layouts.
void BM_PlanWorkshopScroll(benchmark::State& run) {
    SelectionSetup setup;
    const auto& panel = *setup.state.workshop;
    automations::ScrollState start = setup.scroll;
    start.direction = automations::ScrollDirection::down;
    start.top = test::layout_of({"Damage", "Attack Speed", "Critical Chance"});
    start.last_layout = test::layout_of({"Critical Factor", "Range"});
    for (auto _ : run) {
        automations::ScrollState scroll = start;
        benchmark::DoNotOptimize(automations::plan_workshop_scroll(scroll, panel, 350));
        benchmark::DoNotOptimize(scroll);
    }
    run.SetLabel("vs BM_WorkshopPanelUnchangedFrame");
}
BENCHMARK(BM_PlanWorkshopScroll)->Unit(benchmark::kMicrosecond);

void BM_WorkshopPanelUnchangedFrame(benchmark::State& state) {
    cv::Mat frame(2400, 1080, CV_8UC3);
    cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(256));
    workshop::WorkshopReadCache cache;
    cache.width = 1080;
    cache.height = 2400;
    cache.header_top = 1200;
    cache.region = frame.rowRange(1200, 2400).clone();
    cache.panel = workshop::WorkshopPanel{};
    for (auto _ : state)
        benchmark::DoNotOptimize(workshop::workshop_panel_unchanged(cache, frame));
}
BENCHMARK(BM_WorkshopPanelUnchangedFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
