// The static-recognition worker's two ways to find the gem button on a 1080 x 2400 frame: the
// held hit re-found with match_static_template, against the full detect_static_gems it saves
// (the template's scale already known, as on every frame after the first).

#include <optional>

#include <benchmark/benchmark.h>

#include "bench_screens.hpp"
#include "detector/static_pass.hpp"
#include "resources/yaml_view.hpp"
#include "support/test_frames.hpp"
#include "vision/scale_cache.hpp"

namespace {

using namespace corvane;

detector::GemDetector static_detector() {
    bench::write_templates();
    const auto doc = resources::YamlValue::parse(
        "static_gem:\n  enabled: true\n  templates:\n"
        "    - path: templates/bench_static_gem.png\n      label: gem\n      gem_amount: 5\n");
    return detector::build_detector(*doc);
}

// The grey frame with the gem template pasted at (400, 900).
cv::Mat gem_frame() {
    cv::Mat frame = test::noise_frame(1080, 2400, 11);
    test::paste(frame, test::template_texture(bench::kStaticGemFile, bench::kStaticGemSize), 400,
                900);
    return frame;
}

void BM_StaticHeldHit(benchmark::State& state) {
    vision::testing::reset_shared_scale_table();
    detector::GemDetector detector = static_detector();
    const cv::Mat frame = gem_frame();
    const std::optional<vision::LabelledMatch> held = detector::detect_static_gems(detector, frame);
    if (!held) {
        state.SkipWithError("the gem was not found");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(detector::match_static_template(detector, frame, *held));
    state.SetLabel("vs BM_StaticFullSearch/real_time");
}
BENCHMARK(BM_StaticHeldHit)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_StaticFullSearch(benchmark::State& state) {
    vision::testing::reset_shared_scale_table();
    detector::GemDetector detector = static_detector();
    const cv::Mat frame = gem_frame();
    if (!detector::detect_static_gems(detector, frame)) {
        state.SkipWithError("the gem was not found");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(detector::detect_static_gems(detector, frame));
}
BENCHMARK(BM_StaticFullSearch)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
