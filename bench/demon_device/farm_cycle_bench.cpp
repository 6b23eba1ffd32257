// One farm_demon_mode cycle on the simulated device: the battle automations' harness
// (tests/support/simulated_game: the whole engine on real threads and the real clock over fake
// adb) with the battle-run screens, the Demon Mode effect held 4 s by the timeline. Figures only.
//
// BM_FarmDemonCycle: each iteration's time runs from the start of the activation tap to the cycle
// event. The counters say where it went: effect_s from the activation tap to the open_menu tap (the
// effect's 4 s, its end read over 2 s, the menu button's two sightings), menu_s, exit_s and
// surrender_s from one tap to the next, new_run_s from the restart tap to the cycle event; waits_s
// is the sum of the waits the cycle cannot avoid: the 4 s effect, the 2 s end, two sightings of a
// control per tap at the scene-observation pace (one 0.5 s capture apart), the action interval of
// 1 s before each of the exit, surrender and restart taps, and the new run's two sightings.

#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "adb/adb_path.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/simulated_game/battle_engine.hpp"
#include "support/simulated_game/run_flow_screens.hpp"
#include "support/simulated_game/timeline.hpp"

namespace {

using namespace corvane;
using namespace std::chrono_literals;

double secs(std::chrono::steady_clock::duration span) {
    return std::chrono::duration<double>(span).count();
}

void BM_FarmDemonCycle(benchmark::State& run) {
    adb::set_adb_path(test::FakeAdbScenario::program().string());
    test::write_run_flow_templates();
    const test::RunFlowScreens screens;
    std::vector<double> stages(5, 0.0);
    for (auto _ : run) {
        test::BattleEngine battle("moving_gem:\n  enabled: false\n");
        screens.add_to(battle.device());
        battle.device().set_start("ready");
        screens.add_cycle_taps(battle.device());
        test::Timeline timeline(battle.device());
        timeline.hold("active", 4s, "absent");
        battle.store_setting("automation.farm_demon_mode.enabled", true);
        battle.use_demon_mode(true);
        battle.build();
        battle.start();
        timeline.start();
        const bool cycled = battle.wait_for_events("demon_mode_cycle_confirmed", 1);
        battle.stop();
        timeline.stop();
        const auto taps = battle.taps();
        if (!cycled || taps.size() < 5) {
            run.SkipWithError("no cycle on the simulated device");
            break;
        }
        const auto cycle_at = battle.events_of("demon_mode_cycle_confirmed")[0].at;
        run.SetIterationTime(secs(cycle_at - taps[0].start));
        for (std::size_t i = 0; i < 4; ++i)
            stages[i] += secs(taps[i + 1].start - taps[i].start);
        stages[4] += secs(cycle_at - taps[4].start);
    }
    const double n = static_cast<double>(run.iterations());
    const char* names[] = {"effect_s", "menu_s", "exit_s", "surrender_s", "new_run_s"};
    for (std::size_t i = 0; i < stages.size(); ++i)
        run.counters[names[i]] = n > 0 ? stages[i] / n : 0.0;
    run.counters["waits_s"] = 4.0 + 2.0 + 0.5 + 3 * 1.0 + 0.5;
}
BENCHMARK(BM_FarmDemonCycle)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
