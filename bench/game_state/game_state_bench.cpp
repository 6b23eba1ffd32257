// The snapshot work of one main-loop pass (at least 100 ms): copying a full snapshot, evaluating
// a full observation, and the JSON of a tracker whose catalog holds 48 rows.

#include <chrono>

#include <benchmark/benchmark.h>

#include "adb/input_coordinator.hpp"
#include "game_state/game_state_json.hpp"
#include "game_state/tracker.hpp"
#include "support/game_state/builders.hpp"

namespace {

using namespace corvane;
using namespace std::chrono_literals;

// Times copying, evaluating and writing out game state that is built from fixed test data. Times
// are offsets from one base taken from a fake clock, so the real time of day does not affect the
// work. Two rows share a prepared tracker, which takes the address of a coordinator that the row
// declares first and so destroys last.
const common::MonoTime t0 = common::FakeClock().now_mono();

void BM_CopyFullGameState(benchmark::State& state) {
    const game_state::GameState snapshot = test::full_snapshot(t0);
    for (auto _ : state) {
        game_state::GameState copy = snapshot;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyFullGameState);

// A tracker in a battle, with 48 rows in its catalog.
game_state::GameStateTracker battle_tracker(adb::InputCoordinator& coordinator) {
    game_state::GameStateTracker tracker(&coordinator);
    game_state::evaluate_game_state(tracker, 720, 1280, t0, t0, test::full_observation(t0));
    for (auto category :
         {workshop::Category::attack, workshop::Category::defense, workshop::Category::utility})
        game_state::record_workshop_panel(tracker, test::numbered_workshop_panel(category, 16), t0);
    return tracker;
}

void BM_EvaluateFullObservation(benchmark::State& state) {
    adb::InputCoordinator coordinator;
    game_state::GameStateTracker tracker = battle_tracker(coordinator);
    const game_state::DetectorObservation observation = test::full_observation(t0);
    common::MonoTime at = t0;
    for (auto _ : state) {
        // Moves on by 1 ms per pass, so each observation is newer than the one before.
        at += 1ms;
        // The call consumes its observation, so each pass needs a new copy, and that copy is part
        // of the measured time.
        game_state::DetectorObservation copy = observation;
        copy.wave->at = at;
        copy.tier->at = at;
        benchmark::DoNotOptimize(
            game_state::evaluate_game_state(tracker, 720, 1280, at, at, std::move(copy)));
    }
}
BENCHMARK(BM_EvaluateFullObservation);

void BM_GameStateJson(benchmark::State& state) {
    adb::InputCoordinator coordinator;
    const game_state::GameStateTracker tracker = battle_tracker(coordinator);
    for (auto _ : state) {
        json::Value written = game_state::game_state_json(tracker, t0 + 500ms);
        benchmark::DoNotOptimize(written);
    }
}
BENCHMARK(BM_GameStateJson);

}  // namespace
