// One website-phase step of claim_weekly_gems on a fresh browser observation (the store page
// with its gift card in view, so the step waits for it and sends nothing), beside the main loop's
// pass with nothing to do (loop_pass_bench.cpp) of this executable: the step is meant to stay a
// small part of one pass.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "automations/claims/claim_weekly_gems.hpp"
#include "support/test_frame.hpp"

namespace {

using namespace corvane;
using namespace std::chrono_literals;

// Holds no record: every read answers none and every write succeeds.
class MemoryStore final : public automations::ClaimStore {
public:
    common::Result<std::optional<json::Value>> read(std::string_view) override {
        return std::optional<json::Value>{};
    }
    common::Result<void> write(std::string_view, const json::Value&) override { return {}; }
    common::Result<db::ClaimRecord> write_with_claim(std::string_view, const json::Value&,
                                                     const json::Value&) override {
        return db::ClaimRecord{};
    }
};

class StillPort final : public automations::InputPort {
public:
    std::uint64_t current_input_epoch() override { return 1; }
    json::Value execute_gesture(std::string_view, std::uint64_t, const adb::InputAction&,
                                bool) override {
        return json::Value::object();
    }
};

void BM_WeeklyWebsiteStep(benchmark::State& state) {
    auto clock = std::make_shared<common::FakeClock>();
    automations::ClaimWeeklyGems weekly(clock, std::make_shared<StillPort>(),
                                        std::make_shared<MemoryStore>(),
                                        [] { return std::optional<std::int64_t>(2901); }, {});
    weekly.set_enabled(true);
    weekly.visit.phase = automations::WeeklyVisitPhase::website;
    weekly.visit.cached_period = 2901;

    browser::BrowserPage page;
    page.page = browser::Page::store;
    page.origin = "store.example";
    page.viewport = common::Bounds{0, 200, 1080, 2000};
    page.evidence = browser::BrowserEvidence{};
    page.evidence->controls.push_back(browser::UiControl{
        "Claim Free Gift", common::Bounds{400, 1100, 280, 80}, true, true, true});
    page.input_epoch = 1;
    game_state::GameState game;
    game.visibility = game_state::AppVisibility::background;
    test::TestFrameSpec spec;
    spec.device = "SIM123";
    spec.input_epoch = 1;
    const std::string device = "SIM123";
    spec.captured_at = clock->now_mono();
    const auto frame = test::make_test_frame(spec);
    game.captured_at = spec.captured_at;
    game.frame = game_state::FrameGeometry{1, 1, 1080, 2400};
    game.browser = page;
    for (auto _ : state) {
        // A new observation each time (the step acts once on one), inside the visit's first
        // minute.
        clock->advance(1ms);
        weekly.frame.visit_started = clock->now_mono() - 10s;
        game.browser->captured_at = clock->now_mono();
        benchmark::DoNotOptimize(
            weekly.tick(automations::StepContext{*frame, game, device, false}));
    }
    if (weekly.frame.state != "waiting_for_gift_card")
        state.SkipWithError("the step did not wait for the gift card");
}
BENCHMARK(BM_WeeklyWebsiteStep);

}  // namespace
