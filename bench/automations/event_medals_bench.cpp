// claim_event_medals' step on the event page in a dry run, where every step does the same work:
// a page of twelve quest rows whose last one offers a claim (the rows passed over, the claim's
// guard key, the reported tap) against a page of no rows (the list scan's layout check and its
// reported swipe). Each step is handed a new frame identity, as the engine hands it.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "automations/claims/claim_event_medals.hpp"

namespace {

using namespace corvane;

class AnsweringPort final : public automations::InputPort {
public:
    std::uint64_t current_input_epoch() override { return 0; }
    json::Value execute_gesture(std::string_view, std::uint64_t, const adb::InputAction&,
                                bool) override {
        return json::Value{{"ok", true}, {"screen_epoch", 0}};
    }
};

class MemoryStore final : public automations::ClaimStore {
public:
    common::Result<std::optional<json::Value>> read(std::string_view key) override {
        const auto found = values.find(std::string(key));
        if (found == values.end())
            return std::optional<json::Value>();
        return std::optional<json::Value>(found->second);
    }
    common::Result<void> write(std::string_view key, const json::Value& value) override {
        values[std::string(key)] = value;
        return {};
    }
    common::Result<db::ClaimRecord> write_with_claim(std::string_view, const json::Value&,
                                                     const json::Value&) override {
        return common::fail("not used");
    }
    std::map<std::string, json::Value> values;
};

common::Target box(int x, int y) {
    return common::Target{common::Bounds{x, y, 80, 40}, 0.93};
}

game_state::GameState event_page(int rows) {
    game_state::EventMissionsScreen page;
    page.in_events = true;
    page.missions_selected = true;
    page.missions_tab = box(200, 240);
    page.return_to_game = box(300, 1150);
    page.viewport = common::Bounds{0, 400, 720, 800};
    page.medals = 1200;
    page.layout = 7;
    for (int row = 0; row < rows; ++row) {
        game_state::EventQuest quest;
        quest.key = "Defeat " + std::to_string(50 + row) + " bosses in a single run";
        quest.tier = 3;
        quest.tiers = 3;
        quest.bounds = common::Bounds{20, 400 + 60 * row, 680, 56};
        if (row == rows - 1)
            quest.claim = game_state::MedalClaim{box(560, 410 + 60 * row), 50};
        else
            quest.tier = 0;  // unclaimable: passed over
        page.quests.push_back(std::move(quest));
    }
    game_state::GameState state;
    state.event_rewards = std::move(page);
    state.observed_scene = game_state::Scene::events;
    state.visibility = game_state::AppVisibility::foreground;
    return state;
}

void run_steps(benchmark::State& bench, int rows) {
    auto clock = std::make_shared<common::FakeClock>();
    automations::ClaimEventMedals claim(clock, std::make_shared<AnsweringPort>(),
                                        std::make_shared<MemoryStore>());
    claim.set_enabled(true);
    automations::Frame frame;
    frame.captured_at = clock->now_mono();
    frame.input_epoch = 0;
    game_state::GameState state = event_page(rows);
    state.captured_at = frame.captured_at;
    const std::string device = "SIM123";
    std::uint64_t sequence = 0;
    const auto step = [&] {
        state.frame = game_state::FrameGeometry{1, ++sequence, 720, 1280};
        return claim.tick(automations::StepContext{frame, state, device, true});
    };
    for (int warm = 0; warm < 4; ++warm)
        step();  // the visit starts, the guard or the layout settles
    for (auto _ : bench) {
        auto event = step();
        benchmark::DoNotOptimize(event);
    }
}

void BM_EventStepTwelveQuests(benchmark::State& state) {
    run_steps(state, 12);
}
BENCHMARK(BM_EventStepTwelveQuests);

void BM_EventStepNoQuests(benchmark::State& state) {
    run_steps(state, 0);
}
BENCHMARK(BM_EventStepNoQuests);

}  // namespace
