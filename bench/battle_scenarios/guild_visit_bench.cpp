// BM_GuildVisit: one whole guild visit of claim_guild_rewards in the whole engine on the simulated
// game, beside restart_run and nuke_fleet (the guild and missions readers with the real Tesseract):
// from the start of the menu tap to the start of the menu-close tap ("visit_s"), beside "waits_s",
// the sum of the paced waits between them: the 1 s action interval after each of the six taps
// before the last, two sightings per tap one scene observation (0.5 s) apart for the six taps after
// the first, and two more sighting pairs the step cannot avoid (the claim's proof and the return
// once nothing is left). "over_waits" is their ratio.

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "adb/adb_path.hpp"
#include "automations/claims/claim_guild_rewards.hpp"
#include "automations/claims/claim_store.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/real_ocr.hpp"
#include "support/simulated_game/battle_engine.hpp"
#include "support/simulated_game/guild_screens.hpp"
#include "test_paths.hpp"

namespace {

using namespace corvane;
using namespace std::chrono_literals;

constexpr std::size_t visit_taps = 7;

void BM_GuildVisit(benchmark::State& run) {
    adb::set_adb_path(test::FakeAdbScenario::program().string());
    test::use_built_ocr_helper(CORVANE_EXECUTABLE, CORVANE_BUILT_OCR_DIR);
    test::write_guild_visit_templates();
    for (auto _ : run) {
        test::BattleEngine battle("moving_gem:\n  enabled: false\n");
        const test::GuildVisitScreens screens;
        screens.add_to(battle.device());
        battle.registry.builders[std::string(automations::claim_guild_rewards_id)] =
            [clock = battle.clock, port = battle.port](const engine::RegistryParts& parts) {
                return automations::make_claim_guild_rewards(
                    clock, port, std::make_shared<automations::DatabaseClaimStore>(parts.db));
            };
        battle.use_restart_run();
        battle.use_nuke_fleet();
        battle.store_setting("automation.claim_guild_rewards.enabled", true);
        battle.store_setting("automation.restart_run.enabled", true);
        battle.store_setting("automation.nuke_fleet.enabled", true);
        battle.build();
        battle.start();
        const bool done = battle.wait_for_calls([&](const std::vector<test::DeviceCall>&) {
            return battle.taps().size() >= visit_taps;
        });
        battle.stop();
        const auto taps = battle.taps();
        if (!done || taps.size() != visit_taps || taps.back().to != "game_after") {
            run.SkipWithError("no whole guild visit on the simulated game");
            break;
        }
        const double visit_s =
            std::chrono::duration<double>(taps.back().start - taps.front().start).count();
        run.SetIterationTime(visit_s);
        const double waits = 6 * 1.0 + 6 * 0.5 + 2 * 0.5;
        run.counters["visit_s"] = visit_s;
        run.counters["waits_s"] = waits;
        run.counters["over_waits"] = visit_s / waits;
    }
}
BENCHMARK(BM_GuildVisit)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
