// The daily gems claim in the whole engine on the simulated device, through the battle automations'
// test harness (tests/support/simulated_game). Figures only.
//
// BM_DailyClaim: one whole claim from the badged cart to the return tap ("claim_s", from the cart
// tap's start to the return tap's), beside "waits_s", the waits the visit cannot avoid: the 2 s
// action interval before each of the five inputs after the cart tap (two swipes, the offer, the
// claim, the return), the receipt waiting for the same interval after the claim, and the list's
// two settle steps before the turn (each one capture apart, counted at 0.5 s). "over_waits" is
// their ratio.
//
// BM_DailyTick: one ClaimDailyGems::tick on a store frame of 1080 x 2400 showing the free offer,
// in a dry run so that every tick runs the whole step to its input decision ("tick_ms"), beside
// the engine's main-loop pass on the same screen with the automation disabled ("pass_ms", the
// mean of last_tick_ms over 5 s); "tick_per_pass", goal under 0.1.

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "adb/adb_path.hpp"
#include "automations/claims/claim_daily_gems.hpp"
#include "engine/status.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/real_ocr.hpp"
#include "support/simulated_game/battle_engine.hpp"
#include "support/simulated_game/screens.hpp"
#include "support/simulated_game/store_screens.hpp"
#include "test_paths.hpp"

namespace {

using namespace corvane;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

double secs(Steady::duration span) {
    return std::chrono::duration<double>(span).count();
}

void BM_DailyClaim(benchmark::State& run) {
    adb::set_adb_path(test::FakeAdbScenario::program().string());
    test::use_built_ocr_helper(CORVANE_EXECUTABLE, CORVANE_BUILT_OCR_DIR);
    test::write_store_templates();
    for (auto _ : run) {
        test::BattleEngine battle("moving_gem:\n  enabled: false\n");
        const test::StoreScreens screens;
        screens.add_to(battle.device());
        screens.add_visit_rules(battle.device());
        battle.device().set_start("home_badged");
        battle.store_setting("automation.claim_daily_gems.enabled", true);
        battle.use_claim_daily_gems();
        battle.build();
        battle.start();
        const bool returned = battle.wait_for_calls([](const std::vector<test::DeviceCall>& calls) {
            for (const auto& call : calls)
                if (call.action == "tap" && call.to == "home")
                    return true;
            return false;
        });
        battle.stop();
        if (!returned) {
            run.SkipWithError("the visit never returned to the game");
            break;
        }
        std::optional<Steady::time_point> cart;
        std::optional<Steady::time_point> back;
        for (const auto& call : battle.device().calls()) {
            if (call.action != "tap")
                continue;
            if (!cart && call.to == "store_top")
                cart = call.start;
            if (call.to == "home")
                back = call.start;
        }
        const double claim = cart && back ? secs(*back - *cart) : 0.0;
        const double waits = 6 * 2.0 + 2 * 0.5;
        run.SetIterationTime(claim);
        run.counters["claim_s"] = claim;
        run.counters["waits_s"] = waits;
        run.counters["over_waits"] = claim / waits;
    }
}
BENCHMARK(BM_DailyClaim)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// An in-memory claim store that holds one record and refuses nothing.
class MemoryClaimStore final : public automations::ClaimStore {
public:
    common::Result<std::optional<json::Value>> read(std::string_view) override {
        return std::optional<json::Value>(value);
    }
    common::Result<void> write(std::string_view, const json::Value& written) override {
        value = written;
        return {};
    }
    common::Result<db::ClaimRecord> write_with_claim(std::string_view, const json::Value& written,
                                                     const json::Value&) override {
        value = written;
        return db::ClaimRecord{};
    }

    std::optional<json::Value> value;
};

// The port of a dry run: every gesture is only reported.
class DryPort final : public automations::InputPort {
public:
    std::uint64_t current_input_epoch() override { return 0; }
    json::Value execute_gesture(std::string_view, std::uint64_t, const adb::InputAction&,
                                bool) override {
        return json::Value{{"dry_run", true}, {"ok", true}};
    }
};

double pass_ms_on_offer() {
    test::BattleEngine battle("moving_gem:\n  enabled: false\n");
    const test::StoreScreens screens;
    screens.add_to(battle.device());
    battle.device().set_start("store_offer");
    battle.build();
    battle.start();
    std::vector<double> samples;
    const auto until = Steady::now() + 5s;
    while (Steady::now() < until) {
        std::this_thread::sleep_for(100ms);
        auto held = battle.engine->lock_ignoring_poison();
        const json::Value status = engine::engine_status(*held);
        if (status.value("tick_count", 0) > 0)
            samples.push_back(status.value("last_tick_ms", 0.0));
    }
    battle.stop();
    double sum = 0.0;
    for (const double sample : samples)
        sum += sample;
    return samples.empty() ? 0.0 : sum / static_cast<double>(samples.size());
}

void BM_DailyTick(benchmark::State& run) {
    adb::set_adb_path(test::FakeAdbScenario::program().string());
    test::use_built_ocr_helper(CORVANE_EXECUTABLE, CORVANE_BUILT_OCR_DIR);
    test::write_store_templates();
    const double pass = pass_ms_on_offer();

    auto clock = common::system_clock();
    auto daily = automations::make_claim_daily_gems(clock, std::make_shared<DryPort>(),
                                                    std::make_shared<MemoryClaimStore>());
    daily->set_enabled(true);
    automations::Frame frame;
    frame.colour = test::store_offer_screen().image;
    frame.input_epoch = 0;
    game_state::GameState state;
    state.observed_scene = game_state::Scene::store;
    state.visibility = game_state::AppVisibility::foreground;
    daily_gems::StoreScreen store;
    store.in_store = true;
    store.free_offer = common::Target{common::Bounds{600, 939, 96, 36}, 0.97};
    store.return_to_game = common::Target{common::Bounds{450, 2175, 96, 60}, 0.97};
    store.store_viewport = common::Bounds{0, 240, 1080, 1875};
    store.store_layout = 7;
    state.daily_gems = store;
    const std::string device = "SIM123";
    std::uint64_t sequence = 0;
    double total_ms = 0.0;
    std::uint64_t ticks = 0;
    for (auto _ : run) {
        frame.captured_at = clock->now_mono();
        state.captured_at = frame.captured_at;
        state.frame = game_state::FrameGeometry{1, ++sequence, 1080, 2400};
        const auto start = Steady::now();
        auto event = daily->tick(automations::StepContext{frame, state, device, true});
        const auto spent = Steady::now() - start;
        benchmark::DoNotOptimize(event);
        run.SetIterationTime(secs(spent));
        total_ms += secs(spent) * 1000.0;
        ++ticks;
    }
    const double tick = ticks ? total_ms / static_cast<double>(ticks) : 0.0;
    run.counters["tick_ms"] = tick;
    run.counters["pass_ms"] = pass;
    run.counters["tick_per_pass"] = pass > 0 ? tick / pass : 0.0;
}
BENCHMARK(BM_DailyTick)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
