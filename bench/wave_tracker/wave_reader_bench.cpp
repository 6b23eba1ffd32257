// read_wave_tier on a 1080 x 2400 frame, against its allowance of about 3 s: the band preparation
// alone (crop, x2 cubic resize, PNG encode; the OCR answered at once), the whole read through a
// warm helper, and through the tesseract command line.

#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include "ocr_helper/ocr_client.hpp"
#include "resources/resource_paths.hpp"
#include "wave_tracker/wave_reader.hpp"

namespace {

using namespace corvane;

void use_built_runtime() {
    resources::process_resources().ocr_runtime_dir.set(CORVANE_BUILT_OCR_DIR);
    ocr_helper::set_ocr_helper_exe(CORVANE_EXECUTABLE);
    ::unsetenv("CORVANE_OCR_HELPER");
}

cv::Mat battle_frame() {
    cv::Mat frame(2400, 1080, CV_8UC3, cv::Scalar(40, 30, 30));
    cv::putText(frame, "Wave 1234", {560, 690}, cv::FONT_HERSHEY_DUPLEX, 2.0, cv::Scalar::all(240),
                4);
    cv::putText(frame, "Tier 12", {560, 800}, cv::FONT_HERSHEY_DUPLEX, 2.0, cv::Scalar::all(240),
                4);
    return frame;
}

void BM_BandPreparation(benchmark::State& state) {
    const cv::Mat frame = battle_frame();
    wave_tracker::WaveOcrSeam seam;
    seam.helper = [](std::string_view, std::string_view, bool, common::Duration) {
        return ocr_helper::OcrHelperOutcome::text_reply("");
    };
    for (auto _ : state)
        benchmark::DoNotOptimize(wave_tracker::read_wave_tier(frame, 0.3, seam));
}
BENCHMARK(BM_BandPreparation)->Unit(benchmark::kMillisecond);

void BM_ReadThroughWarmHelper(benchmark::State& state) {
    use_built_runtime();
    ::unsetenv("VANTOR_TESSERACT");
    const cv::Mat frame = battle_frame();
    (void)wave_tracker::read_wave_tier(frame, 0.3);  // start the helper outside the timing
    for (auto _ : state)
        benchmark::DoNotOptimize(wave_tracker::read_wave_tier(frame, 0.3));
}
BENCHMARK(BM_ReadThroughWarmHelper)->Unit(benchmark::kMillisecond);

void BM_ReadThroughCommandLine(benchmark::State& state) {
    use_built_runtime();
    ::setenv("VANTOR_TESSERACT", "/usr/bin/tesseract", 1);
    const cv::Mat frame = battle_frame();
    for (auto _ : state)
        benchmark::DoNotOptimize(wave_tracker::read_wave_tier(frame, 0.3));
    ::unsetenv("VANTOR_TESSERACT");
}
BENCHMARK(BM_ReadThroughCommandLine)->Unit(benchmark::kMillisecond);

}  // namespace
