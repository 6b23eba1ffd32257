// The moving-gem tracker over a realistic battle: 60 frames captured 0.25 s apart with the HUD
// present and one gem turning at 30°/s on its orbit, some frames without the gem and some with 5
// or 30 magenta distractor blobs (half of them sized to pass the size model). The tracker state is
// carried from frame to frame; the same sequence beside a static gem pass running back to back on a
// drawn battle screen, as the static worker runs it. Beside it, the same battle step by step, and
// the model pass over 20 boxes.

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/work_pool.hpp"
#include "detector/moving/chunk_screening.hpp"
#include "detector/moving/moving_gem.hpp"
#include "detector/moving/tracker_steps.hpp"
#include "detector/static_pass.hpp"
#include "resources/resource_paths.hpp"
#include "support/moving_frames.hpp"
#include "support/static_battle_frame.hpp"
#include "vision/color_prefilter.hpp"
#include "vision/scale_cache.hpp"
#include "vision/template_match.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using detector::moving::GemDetection;
using detector::moving::MovingGemTracker;

constexpr int kFrames = 60;
constexpr auto kFrameGap = 250ms;
constexpr double kOrbitCx = 540.0;
constexpr double kOrbitCy = 1080.0;
constexpr double kOrbitRadius = 300.0;
constexpr double kDegreesPerSecond = 30.0;

// The drawn templates in a folder of their own, registered as the process's templates folder.
class BenchTemplates {
public:
    BenchTemplates() {
        dir_ = std::filesystem::temp_directory_path() /
               ("corvane-moving-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        cv::imwrite((dir_ / "stats.png").string(), test::stats_template());
        cv::imwrite((dir_ / "bench_gem.png").string(), test::gem_template());
        resources::process_resources().template_dir.set(dir_);
    }
    ~BenchTemplates() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

private:
    std::filesystem::path dir_;
};

void ensure_templates() {
    static BenchTemplates templates;
}

detector::GemDetector bench_detector(bool prefilter) {
    ensure_templates();
    std::string yaml =
        "moving_gem:\n  enabled: true\n  confirm_frames: 2\n  match_threshold: 0.8\n"
        "  orbit_center: {x: 0.5, y: 0.45, hud_y: 0.30}\n"
        "  templates:\n    - path: templates/bench_gem.png\n      label: gem\n";
    if (!prefilter)
        yaml += "  color_prefilter: false\n";
    auto doc = resources::YamlValue::parse(yaml);
    return detector::build_detector(*doc);
}

// Distractors of frame i: 0, 5 or 30 blobs; even ones pass the size model (a disc of 35 px), odd
// ones do not (a thin bar).
void paste_distractors(cv::Mat& frame, int index, cv::Point gem) {
    const int count = index % 4 == 1 ? 5 : index % 4 == 3 ? 30 : 0;
    cv::RNG rng(1000 + index);
    const cv::Scalar magenta(200, 0, 255);
    for (int placed = 0; placed < count;) {
        const cv::Point at(rng.uniform(40, 800), rng.uniform(200, 2300));
        if (std::hypot(at.x - gem.x, at.y - gem.y) < 80)
            continue;
        if (placed % 2 == 0)
            cv::circle(frame, at, 17, magenta, cv::FILLED);
        else
            cv::rectangle(frame, cv::Rect(at.x, at.y, 60, 6), magenta, cv::FILLED);
        ++placed;
    }
}

// Frame i of the sequence at 1080 x 2400; every tenth frame has no gem.
cv::Mat sequence_frame(const cv::Mat& field, int index) {
    cv::Mat frame = field.clone();
    const double angle =
        (kDegreesPerSecond * std::chrono::duration<double>(kFrameGap).count() * index) *
        std::numbers::pi / 180.0;
    const cv::Point gem(static_cast<int>(std::lround(kOrbitCx + kOrbitRadius * std::cos(angle))),
                        static_cast<int>(std::lround(kOrbitCy + kOrbitRadius * std::sin(angle))));
    paste_distractors(frame, index, gem);
    if (index % 10 != 9)
        test::paste_gem(frame, gem.x, gem.y, std::fmod(index * 7.5, 360.0));
    return frame;
}

// A benchmark's thread budget: its argument, 0 for the size of the process's work pool.
std::size_t budget(std::int64_t arg) {
    return arg == 0 ? common::work_pool_size() : static_cast<std::size_t>(arg);
}

// The whole sequence per iteration, the tracker's state carried from frame to frame.
void run_sequence(benchmark::State& state, bool prefilter, int width, std::size_t threads) {
    const cv::Mat field = test::battle_frame();
    const common::MonoTime start{100s};
    std::int64_t confirmed = 0;
    for (auto _ : state) {
        detector::GemDetector d = bench_detector(prefilter);
        MovingGemTracker tracker;
        for (int i = 0; i < kFrames; ++i) {
            state.PauseTiming();
            cv::Mat bgr = sequence_frame(field, i);
            if (width != 1080)
                cv::resize(bgr, bgr, cv::Size(width, width * 2400 / 1080), 0, 0, cv::INTER_LINEAR);
            const cv::Mat grey = test::grey_of(bgr);
            state.ResumeTiming();
            const auto found = detector::moving::detail::template_pass(
                d, tracker, bgr, grey, start + i * kFrameGap, threads);
            confirmed += found.has_value() ? 1 : 0;
        }
    }
    state.counters["per_frame"] = benchmark::Counter(
        kFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["confirmed"] =
        benchmark::Counter(static_cast<double>(confirmed), benchmark::Counter::kAvgIterations);
    state.counters["threads"] = static_cast<double>(threads);
}

// args: colour prefilter (1/0), frame width (1080 or 1440), coarse-check threads (0 = the size of
// the process's work pool). Time is per run of the whole sequence; "per_frame" is per frame.
void BM_DetectMovingGemSequence(benchmark::State& state) {
    run_sequence(state, state.range(0) == 1, static_cast<int>(state.range(1)),
                 budget(state.range(2)));
}
BENCHMARK(BM_DetectMovingGemSequence)
    ->ArgNames({"prefilter", "width", "threads"})
    ->Args({1, 1080, 0})
    ->Args({1, 1080, 1})
    ->Args({1, 1440, 0})
    ->Args({0, 1080, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The sequence above (prefilter on, 1080 wide, the pool's budget) while a static gem pass runs
// back to back on a thread of its own over the drawn battle screen, its scale known and the gem
// on screen, as the static worker runs beside the moving one; against the tracker alone.
// "static_passes" counts the static passes made per sequence.
void BM_DetectMovingGemSequenceBesideStaticPass(benchmark::State& state) {
    const std::size_t threads = common::work_pool_size();
    const cv::Mat static_frame = test::static_battle_frame();
    detector::GemDetector static_detector;
    static_detector.static_templates = test::static_battle_templates();
    static_detector.static_scale_caches.resize(static_detector.static_templates.size());
    vision::testing::reset_shared_scale_table();
    vision::ScreenTemplate other;
    vision::remember_scale(other, static_frame.cols, static_frame.rows, test::static_gem_scale,
                           0.99, test::static_reference_width);
    if (!detector::detect_static_gems(static_detector, static_frame, threads)) {
        state.SkipWithError("the static gem was not found");
        return;
    }
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> passes{0};
    std::thread static_worker([&] {
        while (!stop.load()) {
            benchmark::DoNotOptimize(
                detector::detect_static_gems(static_detector, static_frame, threads));
            passes += 1;
        }
    });
    run_sequence(state, true, 1080, threads);
    stop = true;
    static_worker.join();
    state.counters["static_passes"] =
        benchmark::Counter(static_cast<double>(passes.load()), benchmark::Counter::kAvgIterations);
    state.SetLabel("vs BM_DetectMovingGemSequence/prefilter:1/width:1080/threads:0/real_time");
}
BENCHMARK(BM_DetectMovingGemSequenceBesideStaticPass)->UseRealTime()->Unit(benchmark::kMillisecond);

// Where a frame's time goes, the steps of the template pass run one by one over the same battle:
// the HUD search, the colour prefilter and blob search, the coarse check and the full-size
// verification (ms per frame in the counters, with the matchTemplate runs of the HUD search and
// of the verification as this thread counts them). arg: the thread budget (0 = the size of the
// process's work pool).
void BM_MovingGemStages(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const std::size_t threads = budget(state.range(0));
    const cv::Mat field = test::battle_frame();
    std::vector<cv::Mat> frames, greys;
    for (int i = 0; i < kFrames; ++i) {
        frames.push_back(sequence_frame(field, i));
        greys.push_back(test::grey_of(frames.back()));
    }
    double hud = 0, colour = 0, coarse = 0, verify = 0;
    double hud_full = 0, hud_half = 0, verify_full = 0, verify_half = 0;
    cv::Mat magenta, half;  // kept across frames, as the tracker keeps its own
    std::int64_t runs = 0;
    for (auto _ : state) {
        detector::GemDetector d = bench_detector(true);
        MovingGemTracker tracker;
        for (int i = 0; i < kFrames; ++i) {
            vision::reset_match_call_counts();
            const auto t0 = Clock::now();
            detector::moving::detail::find_battle_hud(d, tracker, greys[i], threads);
            const auto t1 = Clock::now();
            hud_full += vision::match_call_counts().full_size;
            hud_half += vision::match_call_counts().half_size;
            vision::reset_match_call_counts();
            const auto region = detector::moving::detail::search_region(d, 1080, 2400);
            auto masked = vision::apply_color_prefilter(frames[i], magenta);
            if (!masked) {
                state.SkipWithError("the colour prefilter failed");
                return;
            }
            const auto blobs = detector::moving::detail::magenta_blobs(magenta, region);
            auto windows = detector::moving::detail::select_color_windows(
                blobs, detector::moving::detail::size_model(d.moving_templates), region,
                d.max_color_candidates);
            const auto t2 = Clock::now();
            cv::resize(*masked, half, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
            const detector::moving::ChunkTest test = [&](std::span<const common::Bounds> chunk) {
                return detector::moving::rects_with_template(chunk, half, d.moving_templates,
                                                             d.match_threshold - 0.15);
            };
            windows = detector::moving::screen_windows(windows, test, threads);
            const auto t3 = Clock::now();
            benchmark::DoNotOptimize(
                detector::moving::detail::match_moving_templates(d, *masked, windows, threads));
            const auto t4 = Clock::now();
            verify_full += vision::match_call_counts().full_size;
            verify_half += vision::match_call_counts().half_size;
            hud += std::chrono::duration<double, std::milli>(t1 - t0).count();
            colour += std::chrono::duration<double, std::milli>(t2 - t1).count();
            coarse += std::chrono::duration<double, std::milli>(t3 - t2).count();
            verify += std::chrono::duration<double, std::milli>(t4 - t3).count();
        }
        ++runs;
    }
    const double frames_run = static_cast<double>(runs) * kFrames;
    state.counters["hud_ms"] = hud / frames_run;
    state.counters["colour_ms"] = colour / frames_run;
    state.counters["coarse_ms"] = coarse / frames_run;
    state.counters["verify_ms"] = verify / frames_run;
    state.counters["hud_full"] = hud_full / frames_run;
    state.counters["hud_half"] = hud_half / frames_run;
    state.counters["verify_full"] = verify_full / frames_run;
    state.counters["verify_half"] = verify_half / frames_run;
    state.counters["threads"] = static_cast<double>(threads);
}
BENCHMARK(BM_MovingGemStages)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The model pass over 20 boxes of a 1440 x 3200 frame, best first: the six best lie outside the
// search region, the last four are below the threshold. The state is carried between calls.
void BM_ModelMovingCandidate(benchmark::State& state) {
    ensure_templates();
    auto doc = resources::YamlValue::parse(
        "moving_gem:\n  enabled: true\n  confirm_frames: 2\n  match_threshold: 0.8\n"
        "  orbit_center: {x: 0.5, y: 0.45, hud_y: 0.30}\n"
        "  detection_roi: {x_min: 0.1, x_max: 0.9, y_min: 0.2, y_max: 0.8}\n");
    detector::GemDetector d = detector::build_detector(*doc);
    MovingGemTracker tracker;
    std::vector<common::Target> boxes;
    for (int i = 0; i < 20; ++i) {
        const bool outside = i < 6;
        const int x = outside ? 20 + 10 * i : 300 + 40 * i;
        const int y = outside ? 3000 : 1200 + 30 * i;
        const double score = i < 16 ? 0.99 - 0.01 * i : 0.5;
        boxes.push_back(common::Target{common::Bounds{x, y, 44, 44}, score});
    }
    const detector::moving::HudObservation hud{true, 0.9, 0.31};
    common::MonoTime at{100s};
    for (auto _ : state) {
        at += kFrameGap;
        benchmark::DoNotOptimize(
            detector::moving::model_moving_candidate(d, tracker, 1440, 3200, at, hud, boxes));
    }
}
BENCHMARK(BM_ModelMovingCandidate);

}  // namespace
}  // namespace corvane
