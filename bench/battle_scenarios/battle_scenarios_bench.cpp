// The battle automations together in the whole engine on the simulated device, through the battle
// automations' test harness (tests/support/simulated_game). Figures only.
//
// BM_FarmNukeCycle: from the start of the Nuke tap to farm_nuke's cycle event, beside "waits_s",
// the sum of the waits the cycle cannot avoid: two sightings of a control per tap at the
// scene-observation pace (one 0.5 s capture apart) for its five taps and the new run's ready Nuke,
// the click delay of 1 s before each of the exit, surrender and restart taps, and the two absent
// readings 1 s apart that confirm the Nuke went off. "over_waits" is their ratio; confirm_s,
// menu_s, exit_s and surrender_s run from one tap to the next, new_run_s from the restart tap to
// the cycle event.
//
// BM_CaptureToTap: over the farm cycle's taps and a static gem's, the span from the start of the
// last capture that ended before a tap to the start of that tap ("tap_ms"), beside one capture of
// the same screens, the mean screencap call of the same run ("capture_ms"); "tap_per_capture".
//
// BM_BattlePass: the main loop's last_tick_ms, sampled every 100 ms over 5 s on a battle screen,
// with every battle automation enabled ("enabled_ms") and with all of them disabled
// ("disabled_ms") in the same run; "enabled_per_disabled".
//
// BM_ChildRestart: battle_engine_child killed before its first tap and started again on the same
// files: the second child's start to its first tap ("second_s") beside the first child's
// ("first_s"); "second_per_first" is what a restart costs against a cold start.

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "adb/adb_path.hpp"
#include "engine/status.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/simulated_game/battle_engine.hpp"
#include "support/simulated_game/engine_child.hpp"
#include "support/simulated_game/run_flow_screens.hpp"
#include "support/simulated_game/screens.hpp"

namespace {

using namespace corvane;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

double secs(Steady::duration span) {
    return std::chrono::duration<double>(span).count();
}

double millis(Steady::duration span) {
    return std::chrono::duration<double, std::milli>(span).count();
}

// Capture-to-tap spans and capture durations of one journal.
struct TapLatency {
    std::vector<double> tap_ms;
    std::vector<double> capture_ms;

    void add(const std::vector<test::DeviceCall>& calls) {
        for (const auto& call : calls) {
            if (call.action.starts_with("screencap") && call.end)
                capture_ms.push_back(millis(*call.end - call.start));
            if (call.action != "tap")
                continue;
            std::optional<Steady::time_point> last;
            for (const auto& capture : calls)
                if (capture.action.starts_with("screencap") && capture.end &&
                    *capture.end < call.start)
                    last = std::max(last.value_or(capture.start), capture.start);
            if (last)
                tap_ms.push_back(millis(call.start - *last));
        }
    }
};

double mean(const std::vector<double>& values) {
    if (values.empty())
        return 0.0;
    double sum = 0.0;
    for (double value : values)
        sum += value;
    return sum / static_cast<double>(values.size());
}

// One farm cycle; its journal goes to `latency`, the spans between its taps to `stages`. False
// when no cycle came.
bool farm_cycle(TapLatency& latency, double& cycle_s, std::vector<double>* stages = nullptr) {
    test::BattleEngine battle("moving_gem:\n  enabled: false\n");
    const test::NukeFlowScreens screens;
    screens.add_to(battle.device());
    screens.add_cycle_taps(battle.device());
    battle.device().set_start("nuke_ready");
    battle.store_setting("automation.farm_nuke.enabled", true);
    battle.store_setting("automation.farm_nuke.settings",
                         json::Value{{"nuke_delay_secs", 0}, {"click_delay_secs", 1}});
    battle.use_farm_nuke();
    battle.build();
    battle.start();
    const bool cycled = battle.wait_for_events("farm_nuke_cycle_confirmed", 1);
    battle.stop();
    const auto taps = battle.taps();
    if (!cycled || taps.empty())
        return false;
    const auto cycle_at = battle.events_of("farm_nuke_cycle_confirmed")[0].at;
    cycle_s = secs(cycle_at - taps[0].start);
    if (stages && taps.size() >= 5) {
        for (std::size_t i = 0; i < 4; ++i)
            stages->push_back(secs(taps[i + 1].start - taps[i].start));
        stages->push_back(secs(cycle_at - taps[4].start));
    }
    latency.add(battle.device().calls());
    return true;
}

void BM_FarmNukeCycle(benchmark::State& run) {
    adb::set_adb_path(test::FakeAdbScenario::program().string());
    test::write_run_flow_templates();
    for (auto _ : run) {
        TapLatency latency;
        double cycle_s = 0.0;
        std::vector<double> stages;
        if (!farm_cycle(latency, cycle_s, &stages) || stages.size() != 5) {
            run.SkipWithError("no farm cycle on the simulated device");
            break;
        }
        run.SetIterationTime(cycle_s);
        const char* names[] = {"confirm_s", "menu_s", "exit_s", "surrender_s", "new_run_s"};
        for (std::size_t i = 0; i < stages.size(); ++i)
            run.counters[names[i]] = stages[i];
        const double waits = 6 * 0.5 + 3 * 1.0 + 1.0;
        run.counters["waits_s"] = waits;
        run.counters["over_waits"] = cycle_s / waits;
    }
}
BENCHMARK(BM_FarmNukeCycle)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_CaptureToTap(benchmark::State& run) {
    adb::set_adb_path(test::FakeAdbScenario::program().string());
    test::write_run_flow_templates();
    test::write_battle_templates();
    for (auto _ : run) {
        TapLatency latency;
        double cycle_s = 0.0;
        if (!farm_cycle(latency, cycle_s)) {
            run.SkipWithError("no farm cycle on the simulated device");
            break;
        }
        test::BattleEngine battle(
            "static_gem:\n  enabled: true\n  claim_delay_min: 0\n  claim_delay_max: 0\n" +
            test::static_gem_templates_yaml() + "moving_gem:\n  enabled: false\n");
        cv::Rect box;
        battle.device().add_screen("battle", test::battle_screen());
        battle.device().add_screen("battle_gem", test::static_gem_screen({540, 1200}, box));
        battle.device().set_start("battle_gem");
        battle.device().add_tap("battle_gem", test::grown(box, 10), "battle");
        battle.use_static_gem(7);
        battle.build();
        battle.start();
        const bool claimed = battle.wait_for_events("claim", 1);
        battle.stop();
        if (!claimed) {
            run.SkipWithError("no static gem claim on the simulated device");
            break;
        }
        latency.add(battle.device().calls());
        const double tap = mean(latency.tap_ms);
        const double capture = mean(latency.capture_ms);
        run.SetIterationTime(tap / 1000.0);
        run.counters["tap_ms"] = tap;
        run.counters["capture_ms"] = capture;
        run.counters["tap_per_capture"] = capture > 0 ? tap / capture : 0.0;
        run.counters["taps"] = static_cast<double>(latency.tap_ms.size());
    }
}
BENCHMARK(BM_CaptureToTap)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The mean of last_tick_ms over 5 s on the farm battle screen, with `ids` enabled.
double pass_ms(const std::vector<std::string>& ids) {
    test::BattleEngine battle("moving_gem:\n  enabled: false\n");
    const test::NukeFlowScreens screens;
    screens.add_to(battle.device());
    battle.device().set_start("nuke_spent");
    for (const auto& id : ids) {
        battle.store_setting("automation." + id + ".enabled", true);
        test::use_battle_automation(battle.registry, id, battle.clock, battle.port);
    }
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
    return mean(samples);
}

void BM_BattlePass(benchmark::State& run) {
    adb::set_adb_path(test::FakeAdbScenario::program().string());
    test::write_run_flow_templates();
    for (auto _ : run) {
        const double enabled =
            pass_ms({"static_gem", "moving_gem", "restart_run", "nuke_fleet", "farm_nuke"});
        const double disabled = pass_ms({});
        run.SetIterationTime(enabled / 1000.0);
        run.counters["enabled_ms"] = enabled;
        run.counters["disabled_ms"] = disabled;
        run.counters["enabled_per_disabled"] = disabled > 0 ? enabled / disabled : 0.0;
    }
}
BENCHMARK(BM_BattlePass)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ChildRestart(benchmark::State& run) {
    test::write_battle_templates();
    for (auto _ : run) {
        test::ChildFiles files(
            "static_gem:\n  enabled: true\n  claim_delay_min: 0\n"
            "  claim_delay_max: 0\n" +
            test::static_gem_templates_yaml() + "moving_gem:\n  enabled: false\n");
        cv::Rect box;
        files.device().add_screen("battle", test::battle_screen());
        files.device().add_screen("battle_gem", test::static_gem_screen({540, 1200}, box));
        files.device().set_start("battle_gem");
        files.device().add_tap("battle_gem", test::grown(box, 10), "battle");

        const auto first_start = Steady::now();
        test::EngineChild first(files, "static_gem", "before_tap:1");
        if (!first.wait_line("held ")) {
            run.SkipWithError("the first child never came to its tap");
            break;
        }
        const auto first_tap = Steady::now();
        first.kill();
        const auto second_start = Steady::now();
        test::EngineChild second(files, "static_gem", "");
        if (!second.wait_line("before_tap")) {
            run.SkipWithError("the second child never tapped");
            break;
        }
        const auto second_tap = Steady::now();
        second.finish();
        const double first_s = secs(first_tap - first_start);
        const double second_s = secs(second_tap - second_start);
        run.SetIterationTime(second_s);
        run.counters["first_s"] = first_s;
        run.counters["second_s"] = second_s;
        run.counters["second_per_first"] = second_s / first_s;
    }
}
BENCHMARK(BM_ChildRestart)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
