// The run-screen observer as the scene worker runs it on every battle frame, 1080 x 2400:
// BM_ObserveBattle (every control drawn: the menu closed, the nuke and Demon Mode ready),
// BM_ObserveResults, BM_ObserveMenuOnly (only the menu button found, so the nuke and Demon Mode
// searches find nothing) and BM_ObserveBattleModel (the battle frame with the model's boxes), and
// BM_RingTest on a 240-pixel box. The reference is BM_MatchNukeLowerArea, one match_in_rect of
// nuke.png over the lower area of the battle frame, in the same run.

#include <stdlib.h>

#include <filesystem>

#include <benchmark/benchmark.h>

#include "game_controls/ring_test.hpp"
#include "game_controls/run_screen.hpp"
#include "game_controls/run_screen_templates.hpp"
#include "resources/resource_paths.hpp"
#include "support/run_screens.hpp"
#include "vision/region_tests.hpp"

namespace {

using namespace corvane;

// The templates folder of the process, written once and removed at exit.
struct Templates {
    Templates() {
        std::string name =
            (std::filesystem::temp_directory_path() / "corvane-run-screen-XXXXXX").string();
        if (mkdtemp(name.data()) == nullptr)
            return;
        root = name;
        const auto folder = root / "templates";
        std::filesystem::create_directories(folder);
        resources::process_resources().template_dir.set(folder);
        test::write_run_screen_templates(folder);
    }
    ~Templates() {
        if (!root.empty())
            std::filesystem::remove_all(root);
    }
    std::filesystem::path root;
};

const Templates& templates() {
    static const Templates made;
    return made;
}

missions::MissionsScreen menu_closed() {
    missions::MissionsScreen screen;
    screen.menu = common::Target{common::Bounds{960, 60, 96, 60}, 0.95};
    return screen;
}

struct Screens {
    Screens() {
        templates();
        nuke = test::paste_ringed(battle, "nuke.png", 880, 2000, test::ring_green);
        demon = test::paste_ringed(battle, "demon_ready_native.png", 80, 2000, test::ring_pink);
        test::paste_results(results);
    }
    test::ScreenFrame battle{1080, 2400};
    test::ScreenFrame results{1080, 2400};
    test::ScreenFrame empty{1080, 2400};
    common::Bounds nuke;
    common::Bounds demon;
};

Screens& screens() {
    static Screens made;
    return made;
}

void observe(benchmark::State& run, test::ScreenFrame& frame, bool in_battle,
             const missions::Detections& detections = std::nullopt) {
    const cv::Mat grey = frame.grey();
    const auto missions = in_battle ? std::optional(menu_closed()) : std::nullopt;
    game_controls::run_screen_templates().reset_for_tests();
    for (auto _ : run)
        benchmark::DoNotOptimize(game_controls::observe_run_screen(frame.colour(), grey, in_battle,
                                                                   missions, true, detections));
}

void BM_MatchNukeLowerArea(benchmark::State& run) {
    const cv::Mat grey = screens().battle.grey();
    vision::ScreenTemplate nuke{{}, test::run_template("nuke.png"), 1080, 2400};
    for (auto _ : run)
        benchmark::DoNotOptimize(
            vision::match_in_rect(nuke, grey, common::Bounds{0, 480, 1080, 1920}, 0.85));
}
BENCHMARK(BM_MatchNukeLowerArea);

void BM_ObserveBattle(benchmark::State& run) {
    observe(run, screens().battle, true);
}
BENCHMARK(BM_ObserveBattle);

void BM_ObserveResults(benchmark::State& run) {
    observe(run, screens().results, false);
}
BENCHMARK(BM_ObserveResults);

void BM_ObserveMenuOnly(benchmark::State& run) {
    observe(run, screens().empty, true);
}
BENCHMARK(BM_ObserveMenuOnly);

void BM_ObserveBattleModel(benchmark::State& run) {
    const auto box = [](const char* label, const common::Bounds& b) {
        return vision::ModelDetection{label, 0.9f, b.x, b.y, b.width, b.height};
    };
    observe(run, screens().battle, true,
            missions::Detections{
                {box("nuke_button", screens().nuke), box("demon_button", screens().demon)}});
}
BENCHMARK(BM_ObserveBattleModel);

void BM_RingTest(benchmark::State& run) {
    const cv::Mat& colour = screens().battle.colour();
    const common::Bounds box{screens().nuke.x - 60, screens().nuke.y - 60, 240, 240};
    for (auto _ : run)
        benchmark::DoNotOptimize(
            game_controls::ring_colour_test(colour, box, game_controls::green_rule));
}
BENCHMARK(BM_RingTest);

}  // namespace
