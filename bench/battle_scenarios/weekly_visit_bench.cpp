// BM_WeeklyVisit: one whole weekly gift claim of claim_weekly_gems in the whole engine on the
// simulated game, beside restart_run (the store reader and the browser page with the real
// Tesseract, the week from a server on 127.0.0.1): from the start of the cart tap to the start of
// the store's return tap ("visit_s"), beside "waits_s", the sum of the paced waits between them:
// the 2 s action interval after each of the seven inputs before the last (two store swipes, the
// card, the claim, the focus restore, the reward), each of the six taps and swipes guarded by two
// sightings seen a second time one scene observation (0.5 s) after the first, and the receipt's
// second sighting. "over_waits" is their ratio.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "adb/adb_path.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/local_http_server.hpp"
#include "support/real_ocr.hpp"
#include "support/simulated_game/battle_engine.hpp"
#include "support/simulated_game/store_screens.hpp"
#include "support/simulated_game/weekly_period.hpp"
#include "support/simulated_game/weekly_screens.hpp"
#include "test_paths.hpp"

namespace {

using namespace corvane;
using namespace std::chrono_literals;

void BM_WeeklyVisit(benchmark::State& run) {
    adb::set_adb_path(test::FakeAdbScenario::program().string());
    test::use_built_ocr_helper(CORVANE_EXECUTABLE, CORVANE_BUILT_OCR_DIR);
    test::write_store_templates();
    for (auto _ : run) {
        test::LocalHttpServer server;
        server.answer(test::ok_answer(R"({"data":{"weekId":2901}})"));
        test::BattleEngine battle("moving_gem:\n  enabled: false\n");
        const test::StoreScreens store;
        const test::WeeklyScreens weekly;
        store.add_to(battle.device());
        weekly.add_to(battle.device());
        weekly.add_visit_rules(battle.device(), "browser_store", true);
        store.add_visit_rules(battle.device());
        battle.device().set_start("home_badged");
        const auto period = test::weekly_period_from(server.url("/thetower/api/get-free-gift/"));
        for (int tries = 0; tries < 100 && !period(); ++tries)
            std::this_thread::sleep_for(50ms);
        battle.use_claim_weekly_gems(period);
        battle.use_restart_run();
        battle.store_setting("app_package", "com.TechTreeGames.TheTower");
        battle.store_setting("automation.claim_weekly_gems.enabled", true);
        battle.store_setting("automation.claim_weekly_gems.settings",
                             json::Value{{"preview_only", false}});
        battle.store_setting("automation.restart_run.enabled", true);
        battle.build();
        battle.start();
        const auto returned = [](const std::vector<test::DeviceCall>& taps) {
            for (const auto& tap : taps)
                if (tap.to == "home_badged")
                    return &tap;
            return static_cast<const test::DeviceCall*>(nullptr);
        };
        const bool done = battle.wait_for_calls(
            [&](const std::vector<test::DeviceCall>&) { return returned(battle.taps()); });
        battle.stop();
        const auto taps = battle.taps();
        const test::DeviceCall* last = returned(taps);
        if (!done || last == nullptr || taps.front().to != "store_top") {
            run.SkipWithError("no whole weekly claim on the simulated game");
            break;
        }
        const double visit_s =
            std::chrono::duration<double>(last->start - taps.front().start).count();
        run.SetIterationTime(visit_s);
        const double waits = 7 * 2.0 + 6 * 0.5 + 0.5;
        run.counters["visit_s"] = visit_s;
        run.counters["waits_s"] = waits;
        run.counters["over_waits"] = visit_s / waits;
    }
}
BENCHMARK(BM_WeeklyVisit)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
