// The detector's hot path on frames of the real size: input preparation, output decoding, and one
// whole run through the runtime with a tiny model (the runtime's overhead; a real network costs
// more on top).

#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "model/detector_session.hpp"
#include "model/model_input.hpp"
#include "model/ort_runtime.hpp"
#include "model/output_decoding.hpp"

namespace corvane::model {
namespace {

cv::Mat noisy_frame(int type) {
    cv::Mat frame(2400, 1080, type);
    cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(256));
    return frame;
}

void BM_PrepareInputBgr(benchmark::State& state) {
    const cv::Mat frame = noisy_frame(CV_8UC3);
    for (auto _ : state) {
        auto input = prepare_model_input(frame);
        benchmark::DoNotOptimize(input);
    }
}
BENCHMARK(BM_PrepareInputBgr)->Unit(benchmark::kMillisecond);

void BM_PrepareInputBgra(benchmark::State& state) {
    const cv::Mat frame = noisy_frame(CV_8UC4);
    for (auto _ : state) {
        auto input = prepare_model_input(frame);
        benchmark::DoNotOptimize(input);
    }
}
BENCHMARK(BM_PrepareInputBgra)->Unit(benchmark::kMillisecond);

// Logits [1, 300, 20] with about 150 pairs above 0.3, boxes spread over the input.
void BM_DecodeDetections(benchmark::State& state) {
    constexpr std::size_t queries = 300;
    constexpr std::size_t classes = 20;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> logits(queries * classes, -6.0f);
    for (int i = 0; i < 150; ++i) {
        logits[random() % logits.size()] = unit(random) * 4.0f;  // sigmoid above 0.5
    }
    std::vector<float> boxes(queries * 4);
    for (float& value : boxes)
        value = 0.05f + 0.9f * unit(random) * 0.5f;
    std::vector<std::string> labels;
    labels.push_back("moving_gem");
    for (std::size_t c = 1; c < classes; ++c)
        labels.push_back("label_" + std::to_string(c));
    for (auto _ : state) {
        auto detections = decode_detections(logits, boxes, classes, labels, 1024.0 / 2400.0);
        benchmark::DoNotOptimize(detections);
    }
}
BENCHMARK(BM_DecodeDetections)->Unit(benchmark::kMicrosecond);

void BM_RunConstantBoxModel(benchmark::State& state) {
    auto runtime = init_onnx_runtime(CORVANE_BENCH_ORT_DIR);
    if (!runtime) {
        state.SkipWithError(runtime.error().c_str());
        return;
    }
    const int threads = static_cast<int>(state.range(0));
    auto session =
        create_detector_session(**runtime, std::string(CORVANE_BENCH_MODELS_DIR) + "/constant_box",
                                threads, {"moving_gem", "claim_button"});
    if (!session) {
        state.SkipWithError(session.error().c_str());
        return;
    }
    const cv::Mat frame = noisy_frame(CV_8UC3);
    for (auto _ : state) {
        auto detections = run_detector_model(*session, frame);
        benchmark::DoNotOptimize(detections);
    }
}
BENCHMARK(BM_RunConstantBoxModel)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane::model
