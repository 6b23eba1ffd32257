// read_wave_tier on a 1080 x 2400 frame, against its allowance of about 3 s: the band preparation
// alone (crop, x2 cubic resize, PNG encode; the OCR answered at once), the whole read through a
// warm helper (the wave worker's OCR job) against one helper request of the same band, and through
// the tesseract command line.

#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include "ocr_helper/ocr_client.hpp"
#include "resources/resource_paths.hpp"
#include "test_paths.hpp"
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
    std::int64_t requests = 0;
    wave_tracker::WaveOcrSeam counting;
    counting.helper = [&](std::string_view image, std::string_view mode, bool plain,
                          common::Duration timeout) {
        ++requests;
        return ocr_helper::ocr_helper_entry(image, mode, plain, timeout);
    };
    for (auto _ : state)
        benchmark::DoNotOptimize(wave_tracker::read_wave_tier(frame, 0.3, counting));
    state.counters["requests"] =
        benchmark::Counter(static_cast<double>(requests), benchmark::Counter::kAvgIterations);
    state.SetLabel("vs BM_Ref_OneWaveBandRequest");
}
BENCHMARK(BM_ReadThroughWarmHelper)->Unit(benchmark::kMillisecond);

// The reference of the wave job: the first helper request a read makes, the same band bytes and
// arguments sent again through the warm helper, with nothing around it.
void BM_Ref_OneWaveBandRequest(benchmark::State& state) {
    use_built_runtime();
    ::unsetenv("VANTOR_TESSERACT");
    struct Request {
        std::string image;
        std::string mode;
        bool plain = false;
        common::Duration timeout{};
    };
    std::vector<Request> seen;
    wave_tracker::WaveOcrSeam recording;
    recording.helper = [&](std::string_view image, std::string_view mode, bool plain,
                           common::Duration timeout) {
        seen.push_back({std::string(image), std::string(mode), plain, timeout});
        return ocr_helper::ocr_helper_entry(image, mode, plain, timeout);
    };
    (void)wave_tracker::read_wave_tier(battle_frame(), 0.3, recording);
    if (seen.empty()) {
        state.SkipWithError("the read made no helper request");
        return;
    }
    const Request& first = seen.front();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ocr_helper::ocr_helper_entry(first.image, first.mode, first.plain, first.timeout));
    state.counters["band_bytes"] = static_cast<double>(first.image.size());
}
BENCHMARK(BM_Ref_OneWaveBandRequest)->Unit(benchmark::kMillisecond);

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
