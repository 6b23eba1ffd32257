// BM_EventVisit: one whole claim_event_medals visit in the whole engine on the simulated device
// (tests/support/simulated_game/event_screens), the real OCR reading its medal totals: from the
// menu tap to the tap that closes the menu ("visit_s"), beside "waits_s", the sum of the waits the
// visit cannot avoid: the 1 s action interval after each of its nine inputs before the last, and
// the readings that cannot share a frame with the end of a pause (two sightings per tap and for
// the receipt, three layout readings per scan decision and one more per unmoved check: 31
// readings, 21 of them beyond the first frame after a pause) at the run's mean capture interval
// ("capture_s"). "over_waits" is their ratio. Figures only.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "adb/adb_path.hpp"
#include "automations/claims/claim_event_medals.hpp"
#include "automations/claims/claim_store.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/real_ocr.hpp"
#include "support/simulated_game/battle_engine.hpp"
#include "support/simulated_game/event_screens.hpp"
#include "test_paths.hpp"

namespace {

using namespace corvane;
using Steady = std::chrono::steady_clock;

constexpr double action_interval_s = 1.0;
constexpr int paced_inputs = 9;
constexpr int readings_past_a_pause = 21;

double visit_secs(const std::vector<test::DeviceCall>& calls, double& capture_s) {
    std::optional<Steady::time_point> first;
    std::optional<Steady::time_point> last;
    std::vector<Steady::time_point> captures;
    for (const auto& call : calls) {
        if ((call.action == "tap" || call.action == "swipe") && !first)
            first = call.start;
        if (call.action == "tap" && call.to == std::optional<std::string>("game_plain"))
            last = call.start;
        if (call.action.starts_with("screencap") && first && !last)
            captures.push_back(call.start);
    }
    if (!first || !last || captures.size() < 2)
        return 0.0;
    capture_s = std::chrono::duration<double>(captures.back() - captures.front()).count() /
                static_cast<double>(captures.size() - 1);
    return std::chrono::duration<double>(*last - *first).count();
}

void BM_EventVisit(benchmark::State& run) {
    adb::set_adb_path(test::FakeAdbScenario::program().string());
    test::use_built_ocr_helper(CORVANE_EXECUTABLE, CORVANE_BUILT_OCR_DIR);
    for (auto _ : run) {
        test::write_event_visit_templates();
        test::BattleEngine battle("moving_gem:\n  enabled: false\n");
        test::add_event_visit_screens(battle.device());
        battle.store_setting("automation.claim_event_medals.enabled", true);
        battle.registry.builders["claim_event_medals"] =
            [&battle](const engine::RegistryParts& parts) {
                return automations::make_claim_event_medals(
                    battle.clock, battle.port,
                    std::make_shared<automations::DatabaseClaimStore>(parts.db));
            };
        battle.build();
        battle.start();
        const bool ended = battle.wait_for_calls([](const std::vector<test::DeviceCall>& calls) {
            for (const auto& call : calls)
                if (call.action == "tap" && call.to == std::optional<std::string>("game_plain"))
                    return true;
            return false;
        });
        battle.stop();
        double capture_s = 0.0;
        const double visit_s = ended ? visit_secs(battle.device().calls(), capture_s) : 0.0;
        if (visit_s <= 0.0) {
            run.SkipWithError("no whole event visit on the simulated device");
            break;
        }
        const double waits = paced_inputs * action_interval_s + readings_past_a_pause * capture_s;
        run.SetIterationTime(visit_s);
        run.counters["visit_s"] = visit_s;
        run.counters["capture_s"] = capture_s;
        run.counters["waits_s"] = waits;
        run.counters["over_waits"] = visit_s / waits;
    }
}
BENCHMARK(BM_EventVisit)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
