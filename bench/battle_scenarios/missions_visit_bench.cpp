// The daily missions claim's whole visit in the engine on the simulated device, through the test
// harness (tests/support/simulated_game) and the real OCR. Figures only.
//
// BM_MissionsVisit: from the start of the menu tap to the start of the menu's close tap ("visit_s")
// beside "waits_s", the sum of the paced waits the visit cannot avoid: the 1 s action interval
// after each of its nine inputs before the close (the menu, entry, daily claim, milestone, skip and
// return taps, the two daily-list swipes and the ribbon's), the second sighting every guarded tap
// and both proofs need (seven taps and two receipts, one handled frame each) and the second
// layout reading of each daily-list swipe, those at the mean interval between the device's captures
// during the visit ("frame_s"); "over_waits" is their ratio.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "adb/adb_path.hpp"
#include "automations/claims/claim_daily_missions.hpp"
#include "automations/claims/claim_store.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/real_ocr.hpp"
#include "support/simulated_game/battle_engine.hpp"
#include "support/simulated_game/missions_screens.hpp"
#include "support/templates_folder.hpp"
#include "test_paths.hpp"

namespace {

using namespace corvane;
using Steady = std::chrono::steady_clock;

double visit_secs(Steady::duration span) {
    return std::chrono::duration<double>(span).count();
}

void BM_MissionsVisit(benchmark::State& run) {
    adb::set_adb_path(test::FakeAdbScenario::program().string());
    test::use_built_ocr_helper(CORVANE_EXECUTABLE, CORVANE_BUILT_OCR_DIR);
    (void)test::templates_folder();
    test::write_missions_templates();
    for (auto _ : run) {
        test::BattleEngine battle("moving_gem:\n  enabled: false\n");
        const test::MissionsScreens screens;
        screens.add_to(battle.device());
        battle.registry.builders["claim_daily_missions"] =
            [clock = battle.clock, port = battle.port](const engine::RegistryParts& parts) {
                return automations::make_claim_daily_missions(
                    clock, port, std::make_shared<automations::DatabaseClaimStore>(parts.db));
            };
        battle.store_setting("automation.claim_daily_missions.enabled", true);
        battle.build();
        battle.start();
        const bool back = battle.wait_for_calls([](const std::vector<test::DeviceCall>& calls) {
            for (const auto& call : calls)
                if (call.action == "tap" && call.to == std::optional<std::string>("game_done"))
                    return true;
            return false;
        });
        battle.stop();
        const auto calls = battle.device().calls();
        std::optional<Steady::time_point> first_tap;
        std::optional<Steady::time_point> close_tap;
        std::vector<Steady::time_point> captures;
        for (const auto& call : calls) {
            if (call.action == "tap" && !first_tap)
                first_tap = call.start;
            if (call.action == "tap" && call.to == std::optional<std::string>("game_done"))
                close_tap = call.start;
            if (call.action.starts_with("screencap") && first_tap && !close_tap)
                captures.push_back(call.start);
        }
        if (!back || !first_tap || !close_tap || captures.size() < 2) {
            run.SkipWithError("no whole missions visit on the simulated device");
            break;
        }
        const double visit = visit_secs(*close_tap - *first_tap);
        const double frame = visit_secs(captures.back() - captures.front()) /
                             static_cast<double>(captures.size() - 1);
        const double waits = 9 * 1.0 + (7 + 2 + 2) * frame;
        run.SetIterationTime(visit);
        run.counters["frame_s"] = frame;
        run.counters["waits_s"] = waits;
        run.counters["over_waits"] = visit / waits;
    }
}
BENCHMARK(BM_MissionsVisit)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
