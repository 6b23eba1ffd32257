// The menu-screen check on a 1080 x 2400 store page: with model detections (the model's
// "return_to_game" box stands in for the return templates) against without (the return templates
// searched in the bottom third), and without detections on a frame that shows no page.

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include "bench_screens.hpp"
#include "engine/runtime/heading_templates.hpp"
#include "engine/runtime/menu_check.hpp"
#include "support/test_frames.hpp"
#include "vision/scale_cache.hpp"

namespace {

using namespace corvane;

cv::Mat grey_of(const cv::Mat& colour) {
    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    return grey;
}

void menu_check(benchmark::State& state, const cv::Mat& grey,
                const automations::FrameDetections& detections, bool page_expected) {
    bench::write_templates();
    vision::testing::reset_shared_scale_table();
    engine::runtime::testing::reset_heading_templates();
    const auto templates = engine::runtime::heading_templates();
    if (engine::runtime::menu_scene_from_heading(*templates, grey, detections).has_value() !=
        page_expected) {
        state.SkipWithError("the frame did not read as drawn");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(
            engine::runtime::menu_scene_from_heading(*templates, grey, detections));
}

void BM_MenuCheckStoreWithDetections(benchmark::State& state) {
    static const cv::Mat grey = grey_of(bench::store_page());
    // The store return button as the model boxes it: 720-wide template size scaled to 1080.
    const automations::FrameDetections detections{
        {vision::ModelDetection{"return_to_game", 0.9f, 450, 2200, 96, 60},
         vision::ModelDetection{"moving_gem", 0.8f, 500, 1200, 50, 50}}};
    menu_check(state, grey, detections, true);
    state.SetLabel("vs BM_MenuCheckStoreWithoutDetections");
}
BENCHMARK(BM_MenuCheckStoreWithDetections)->Unit(benchmark::kMillisecond);

void BM_MenuCheckStoreWithoutDetections(benchmark::State& state) {
    static const cv::Mat grey = grey_of(bench::store_page());
    menu_check(state, grey, std::nullopt, true);
}
BENCHMARK(BM_MenuCheckStoreWithoutDetections)->Unit(benchmark::kMillisecond);

void BM_MenuCheckNoPageWithoutDetections(benchmark::State& state) {
    static const cv::Mat grey = test::noise_frame(1080, 2400, 21, 0, 40);
    menu_check(state, grey, std::nullopt, false);
    state.SetLabel("vs BM_MenuCheckStoreWithoutDetections");
}
BENCHMARK(BM_MenuCheckNoPageWithoutDetections)->Unit(benchmark::kMillisecond);

}  // namespace
