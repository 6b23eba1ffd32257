// Template matching on frames of the real size (1080 x 2400): sweeps with and without the
// template, the one-pass cached match, the static gem pass (steady, with a full sweep due, on the
// first frame of a new size) on noise and on a drawn battle screen, and the colour prefilter.

#include <chrono>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include "common/work_pool.hpp"
#include "detector/static_pass.hpp"
#include "support/static_battle_frame.hpp"
#include "support/test_frames.hpp"
#include "vision/color_prefilter.hpp"
#include "vision/scale_cache.hpp"
#include "vision/template_match.hpp"

namespace corvane {
namespace {

constexpr int kWidth = 1080;
constexpr int kHeight = 2400;

// A benchmark's thread budget: its argument, 0 for the size of the process's work pool.
std::size_t budget(std::int64_t arg) {
    return arg == 0 ? common::work_pool_size() : static_cast<std::size_t>(arg);
}

cv::Mat general_template() {
    return test::load_fixture("general.png");
}

// The 60 x 60 template pasted at `scale` (0 for none) on seeded noise.
cv::Mat frame_with(double scale) {
    cv::Mat frame = test::noise_frame(kWidth, kHeight, 42);
    if (scale > 0)
        test::paste(frame, test::resized(general_template(), scale), 500, 1300);
    return frame;
}

// args: scale count (9 or 17), template present (1) or absent (0). When present it sits at the
// last scale of the list, so the sweep runs to the end.
void BM_MatchTemplateScales(benchmark::State& state) {
    const bool seventeen = state.range(0) == 17;
    const auto scales =
        seventeen ? vision::scale_candidates(1.0, kHeight / 2340.0) : vision::scale_candidates(1.0);
    const cv::Mat templ = general_template();
    const cv::Mat frame = frame_with(state.range(1) ? scales.back() : 0.0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(vision::match_template_scales(frame, templ, 0.8, scales));
    }
}
BENCHMARK(BM_MatchTemplateScales)
    ->ArgsProduct({{9, 17}, {1, 0}})
    ->ArgNames({"scales", "present"})
    ->Unit(benchmark::kMillisecond);

void BM_MatchCachedScaleKnown(benchmark::State& state) {
    vision::testing::reset_shared_scale_table();
    const cv::Mat templ = general_template();
    const cv::Mat frame = frame_with(1.0);
    vision::LockedScaleCache cache;
    const vision::ReferenceSize ref{kWidth, std::nullopt};
    if (!vision::match_cached_scale(cache, frame, templ, 0.8, kWidth, kHeight, ref)) {
        state.SkipWithError("template not found");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            vision::match_cached_scale(cache, frame, templ, 0.8, kWidth, kHeight, ref));
    }
}
BENCHMARK(BM_MatchCachedScaleKnown)->Unit(benchmark::kMillisecond);

detector::GemDetector four_templates() {
    detector::GemDetector d;
    for (const char* name : {"general.png", "icon.png", "stats.png", "static_gem.png"}) {
        vision::TemplateEntry e;
        e.label = name;
        e.image = test::load_fixture(name);
        e.width = e.image.cols;
        e.height = e.image.rows;
        d.static_templates.push_back(e);
    }
    d.static_scale_caches.resize(d.static_templates.size());
    return d;
}

// Scale unknown: a fresh table and empty caches, so every call runs the labelled sweep.
void BM_DetectStaticGemsUnknownScale(benchmark::State& state) {
    const detector::GemDetector base = four_templates();
    cv::Mat frame = test::noise_frame(kWidth, kHeight, 43);
    test::paste(frame, test::load_fixture("static_gem.png"), 300, 1800);
    for (auto _ : state) {
        state.PauseTiming();
        vision::testing::reset_shared_scale_table();
        detector::GemDetector d = base;
        state.ResumeTiming();
        benchmark::DoNotOptimize(detector::detect_static_gems(d, frame));
    }
}
BENCHMARK(BM_DetectStaticGemsUnknownScale)->Unit(benchmark::kMillisecond);

// Scale known, no gem on screen: one cached pass per template and no labelled sweep. arg: the
// thread budget (0 = the size of the process's work pool).
void BM_DetectStaticGemsKnownScale(benchmark::State& state) {
    const std::size_t threads = budget(state.range(0));
    vision::testing::reset_shared_scale_table();
    detector::GemDetector d = four_templates();
    for (auto& cache : d.static_scale_caches) {
        cache.with_lock([](vision::ScaleCache& c) {
            c = vision::ScaleCache{vision::ScaleState::good, 1.0,
                                   vision::default_clock().now_mono(), kWidth, kHeight};
        });
    }
    const cv::Mat frame = test::noise_frame(kWidth, kHeight, 44);
    for (auto _ : state)
        benchmark::DoNotOptimize(detector::detect_static_gems(d, frame, threads));
    state.counters["threads"] = static_cast<double>(threads);
    state.SetLabel("vs BM_Ref_HalfSizeMatchTemplate/real_time");
}
BENCHMARK(BM_DetectStaticGemsKnownScale)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The frame on which a template's periodic full sweep comes due, no gem on screen: every cache
// holds the good scale of this frame size from a sweep 10 s ago. arg: the thread budget as above.
void BM_DetectStaticGemsSweepDue(benchmark::State& state) {
    const std::size_t threads = budget(state.range(0));
    vision::testing::reset_shared_scale_table();
    detector::GemDetector d = four_templates();
    const cv::Mat frame = test::noise_frame(kWidth, kHeight, 44);
    for (auto _ : state) {
        state.PauseTiming();
        const auto long_ago = vision::default_clock().now_mono() - std::chrono::seconds(10);
        for (auto& cache : d.static_scale_caches) {
            cache.with_lock([&](vision::ScaleCache& c) {
                c = vision::ScaleCache{vision::ScaleState::good, 1.0, long_ago, kWidth, kHeight};
            });
        }
        vision::reset_match_call_counts();
        state.ResumeTiming();
        benchmark::DoNotOptimize(detector::detect_static_gems(d, frame, threads));
        state.counters["full"] = vision::match_call_counts().full_size;
        state.counters["half"] = vision::match_call_counts().half_size;
    }
    state.counters["threads"] = static_cast<double>(threads);
    state.SetLabel(state.range(0) == 0 ? "vs BM_DetectStaticGemsKnownScale/threads:0/real_time"
                                       : "vs BM_DetectStaticGemsKnownScale/threads:1/real_time");
}
BENCHMARK(BM_DetectStaticGemsSweepDue)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The first frame of a new size, no gem on screen. arg 0: nothing is known of the size (the
// labelled search over every template's scales); arg 1: the shared table knows it from another
// template, the caches do not (the table's hint, then each template's full sweep). Default budget.
void BM_DetectStaticGemsNewSize(benchmark::State& state) {
    const bool seeded = state.range(0) == 1;
    const std::size_t threads = common::work_pool_size();
    const detector::GemDetector base = four_templates();
    const cv::Mat frame = test::noise_frame(kWidth, kHeight, 44);
    for (auto _ : state) {
        state.PauseTiming();
        vision::testing::reset_shared_scale_table();
        if (seeded) {
            vision::ScreenTemplate other;
            vision::remember_scale(other, kWidth, kHeight, 1.0, 0.99, kWidth);
        }
        detector::GemDetector d = base;
        state.ResumeTiming();
        benchmark::DoNotOptimize(detector::detect_static_gems(d, frame, threads));
    }
    state.counters["threads"] = static_cast<double>(threads);
    state.SetLabel("vs BM_DetectStaticGemsKnownScale/threads:0/real_time");
}
BENCHMARK(BM_DetectStaticGemsNewSize)
    ->ArgName("seeded")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The reference of the static pass: one half-size matchTemplate of the same frame with a 44 x 44
// template (the half frame made once, outside the timing).
void BM_Ref_HalfSizeMatchTemplate(benchmark::State& state) {
    const cv::Mat frame = test::noise_frame(kWidth, kHeight, 44);
    cv::Mat half;
    cv::resize(frame, half, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
    const cv::Mat templ = test::resized(general_template(), 44.0 / 60.0);
    cv::Mat scores;
    for (auto _ : state) {
        cv::matchTemplate(half, templ, scores, cv::TM_CCOEFF_NORMED);
        double best = 0.0;
        cv::minMaxLoc(scores, nullptr, &best);
        benchmark::DoNotOptimize(best);
    }
}
BENCHMARK(BM_Ref_HalfSizeMatchTemplate)->UseRealTime()->Unit(benchmark::kMillisecond);

// The static pass on the drawn battle screen (the HUD, the gem button at a known place, icons
// that are no template), where the gem's template reaches the full-size check and the labelled
// search runs after the cached hit, as on the game's screens.
detector::GemDetector drawn_detector() {
    detector::GemDetector d;
    d.static_templates = test::static_battle_templates();
    d.static_scale_caches.resize(d.static_templates.size());
    return d;
}

// The shared table learns the gem's scale from another template, and one pass the caches: the
// state of every frame after the first. False when the pass misses the gem.
bool learn_drawn_scale(detector::GemDetector& d, const cv::Mat& frame, std::size_t threads) {
    vision::testing::reset_shared_scale_table();
    vision::ScreenTemplate other;
    vision::remember_scale(other, kWidth, kHeight, test::static_gem_scale, 0.99,
                           test::static_reference_width);
    return detector::detect_static_gems(d, frame, threads).has_value();
}

// Scale known, the gem on screen: the cached passes until the gem's hits, then the labelled
// search. arg: the thread budget (0 = the size of the process's work pool).
void BM_DrawnStaticPassKnownScale(benchmark::State& state) {
    const std::size_t threads = budget(state.range(0));
    detector::GemDetector d = drawn_detector();
    const cv::Mat frame = test::static_battle_frame();
    if (!learn_drawn_scale(d, frame, threads)) {
        state.SkipWithError("the gem was not found");
        return;
    }
    std::int64_t hits = 0;
    for (auto _ : state)
        hits += detector::detect_static_gems(d, frame, threads).has_value() ? 1 : 0;
    state.counters["hits"] =
        benchmark::Counter(static_cast<double>(hits), benchmark::Counter::kAvgIterations);
    state.counters["threads"] = static_cast<double>(threads);
    state.SetLabel("vs BM_Ref_DrawnHalfSizeMatchTemplate/real_time");
}
BENCHMARK(BM_DrawnStaticPassKnownScale)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The static worker's pass on every frame after a hit: the held hit re-found with one small
// matchTemplate around it; the labelled search above runs only when that fails.
void BM_DrawnStaticPassHeldHit(benchmark::State& state) {
    detector::GemDetector d = drawn_detector();
    const cv::Mat frame = test::static_battle_frame();
    const auto first = detector::detect_static_gems(d, frame, common::work_pool_size());
    if (!first) {
        state.SkipWithError("the gem was not found");
        return;
    }
    std::int64_t hits = 0;
    for (auto _ : state)
        hits += detector::match_static_template(d, frame, *first).has_value() ? 1 : 0;
    state.counters["hits"] =
        benchmark::Counter(static_cast<double>(hits), benchmark::Counter::kAvgIterations);
    state.SetLabel("vs BM_Ref_DrawnHalfSizeMatchTemplate/real_time");
}
BENCHMARK(BM_DrawnStaticPassHeldHit)->UseRealTime()->Unit(benchmark::kMillisecond);

// The drawn screen's frame on which every template's periodic full sweep comes due (the caches
// learnt 10 s ago), against the steady pass above.
void BM_DrawnStaticPassSweepDue(benchmark::State& state) {
    const std::size_t threads = budget(state.range(0));
    detector::GemDetector d = drawn_detector();
    const cv::Mat frame = test::static_battle_frame();
    if (!learn_drawn_scale(d, frame, threads)) {
        state.SkipWithError("the gem was not found");
        return;
    }
    std::vector<vision::ScaleCache> learnt;
    for (const auto& cache : d.static_scale_caches)
        learnt.push_back(cache.snapshot());
    for (auto _ : state) {
        state.PauseTiming();
        const auto long_ago = vision::default_clock().now_mono() - std::chrono::seconds(10);
        for (std::size_t i = 0; i < learnt.size(); ++i) {
            d.static_scale_caches[i].with_lock([&](vision::ScaleCache& c) {
                c = learnt[i];
                c.since = long_ago;
            });
        }
        vision::reset_match_call_counts();
        state.ResumeTiming();
        benchmark::DoNotOptimize(detector::detect_static_gems(d, frame, threads));
        state.counters["full"] = vision::match_call_counts().full_size;
        state.counters["half"] = vision::match_call_counts().half_size;
    }
    state.counters["threads"] = static_cast<double>(threads);
    state.SetLabel(state.range(0) == 0 ? "vs BM_DrawnStaticPassKnownScale/threads:0/real_time"
                                       : "vs BM_DrawnStaticPassKnownScale/threads:1/real_time");
}
BENCHMARK(BM_DrawnStaticPassSweepDue)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The first find of the gem on the drawn screen, nothing known of the frame size (a fresh table
// and empty caches): the labelled search over every scale of every template. arg: the thread
// budget as above.
void BM_DrawnStaticPassFirstFind(benchmark::State& state) {
    const std::size_t threads = budget(state.range(0));
    const detector::GemDetector base = drawn_detector();
    const cv::Mat frame = test::static_battle_frame();
    std::int64_t hits = 0;
    for (auto _ : state) {
        state.PauseTiming();
        vision::testing::reset_shared_scale_table();
        detector::GemDetector d = base;
        state.ResumeTiming();
        hits += detector::detect_static_gems(d, frame, threads).has_value() ? 1 : 0;
    }
    state.counters["hits"] =
        benchmark::Counter(static_cast<double>(hits), benchmark::Counter::kAvgIterations);
    state.counters["threads"] = static_cast<double>(threads);
    state.SetLabel("vs BM_Ref_DrawnHalfSizeMatchTemplate/real_time");
}
BENCHMARK(BM_DrawnStaticPassFirstFind)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The drawn screen without the gem, its scale never learnt (no template has hit at this size):
// every frame runs the labelled search over every template's scales. Against the steady pass.
void BM_DrawnStaticPassNoGem(benchmark::State& state) {
    const std::size_t threads = common::work_pool_size();
    const detector::GemDetector base = drawn_detector();
    const cv::Mat frame = test::static_battle_frame(false);
    for (auto _ : state) {
        state.PauseTiming();
        vision::testing::reset_shared_scale_table();
        detector::GemDetector d = base;
        state.ResumeTiming();
        benchmark::DoNotOptimize(detector::detect_static_gems(d, frame, threads));
    }
    state.counters["threads"] = static_cast<double>(threads);
    state.SetLabel("vs BM_DrawnStaticPassKnownScale/threads:0/real_time");
}
BENCHMARK(BM_DrawnStaticPassNoGem)->UseRealTime()->Unit(benchmark::kMillisecond);

// The reference of the drawn screen's pass: one half-size matchTemplate of the same frame with the
// gem's template at its half size there (the half frame made once, outside the timing).
void BM_Ref_DrawnHalfSizeMatchTemplate(benchmark::State& state) {
    const cv::Mat frame = test::static_battle_frame();
    cv::Mat half;
    cv::resize(frame, half, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
    const cv::Mat templ =
        test::resized(test::load_fixture("static_gem.png"), test::static_gem_scale / 2.0);
    cv::Mat scores;
    for (auto _ : state) {
        cv::matchTemplate(half, templ, scores, cv::TM_CCOEFF_NORMED);
        double best = 0.0;
        cv::minMaxLoc(scores, nullptr, &best);
        benchmark::DoNotOptimize(best);
    }
}
BENCHMARK(BM_Ref_DrawnHalfSizeMatchTemplate)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ScanStaticTemplates(benchmark::State& state) {
    const detector::GemDetector d = four_templates();
    cv::Mat frame = test::noise_frame(kWidth, kHeight, 45);
    test::paste(frame, test::resized(test::load_fixture("static_gem.png"), 2.0), 400, 1000);
    const common::Bounds box{400, 1000, 100, 100};
    for (auto _ : state)
        benchmark::DoNotOptimize(detector::scan_static_templates(d, frame, box));
}
BENCHMARK(BM_ScanStaticTemplates)->Unit(benchmark::kMillisecond);

void BM_ApplyColorPrefilter(benchmark::State& state) {
    cv::Mat frame(kHeight, kWidth, CV_8UC3);
    cv::RNG(46).fill(frame, cv::RNG::UNIFORM, 0, 256);
    for (auto _ : state)
        benchmark::DoNotOptimize(vision::apply_color_prefilter(frame));
}
BENCHMARK(BM_ApplyColorPrefilter)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane
