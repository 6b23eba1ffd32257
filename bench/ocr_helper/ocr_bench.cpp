// OCR costs: run_ocr through the warm helper, through the command line and from the cache; the
// helper's start; region OCR on a band of a full frame; sparse text over a full screen.

#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ocr_helper/ocr_client.hpp"
#include "ocr_helper/ocr_runner.hpp"
#include "resources/resource_paths.hpp"
#include "test_paths.hpp"
#include "vision/region_ocr.hpp"

namespace {

using namespace corvane;

void use_built_runtime() {
    resources::process_resources().ocr_runtime_dir.set(CORVANE_BUILT_OCR_DIR);
    ocr_helper::set_ocr_helper_exe(CORVANE_EXECUTABLE);
    ::unsetenv("CORVANE_OCR_HELPER");
    ::setenv("OMP_THREAD_LIMIT", "1", 1);
}

// 400 x 80 lines with different numbers, so the cache does not answer.
std::vector<cv::Mat> lines(int count) {
    std::vector<cv::Mat> out;
    for (int i = 0; i < count; ++i) {
        cv::Mat image(80, 400, CV_8UC1, cv::Scalar(255));
        cv::putText(image, "WAVE " + std::to_string(1000 + i), {10, 55}, cv::FONT_HERSHEY_SIMPLEX,
                    1.5, cv::Scalar(0), 3);
        out.push_back(image);
    }
    return out;
}

void BM_RunOcrWarmHelper(benchmark::State& state) {
    use_built_runtime();
    ::unsetenv("VANTOR_TESSERACT");
    const auto images = lines(40);
    std::size_t next = 0;
    (void)ocr_helper::run_ocr(images.back(), "7");  // start the helper outside the timing
    for (auto _ : state) {
        benchmark::DoNotOptimize(ocr_helper::run_ocr(images[next++ % images.size()], "7"));
    }
}
BENCHMARK(BM_RunOcrWarmHelper)->Unit(benchmark::kMillisecond);

void BM_RunOcrCommandLine(benchmark::State& state) {
    use_built_runtime();
    ::setenv("VANTOR_TESSERACT", "/usr/bin/tesseract", 1);
    const auto images = lines(40);
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ocr_helper::run_ocr(images[next++ % images.size()], "7"));
    }
    ::unsetenv("VANTOR_TESSERACT");
}
BENCHMARK(BM_RunOcrCommandLine)->Unit(benchmark::kMillisecond);

void BM_RunOcrCacheHit(benchmark::State& state) {
    use_built_runtime();
    const auto images = lines(1);
    (void)ocr_helper::run_ocr(images[0], "7");
    for (auto _ : state)
        benchmark::DoNotOptimize(ocr_helper::run_ocr(images[0], "7"));
}
BENCHMARK(BM_RunOcrCacheHit)->Unit(benchmark::kMicrosecond);

// From spawn to the first answer (the greeting wait plus one tiny request).
void BM_HelperStart(benchmark::State& state) {
    use_built_runtime();
    std::vector<unsigned char> png;
    cv::imencode(".png", cv::Mat(8, 8, CV_8UC1, cv::Scalar(255)), png);
    const std::string image(png.begin(), png.end());
    for (auto _ : state) {
        ocr_helper::OcrHelperClient client;
        benchmark::DoNotOptimize(
            ocr_helper::ocr_helper_request(client, common::MonoTime{}, std::chrono::seconds(10),
                                           CORVANE_EXECUTABLE, image, 7, true));
    }
}
BENCHMARK(BM_HelperStart)->Unit(benchmark::kMillisecond);

cv::Mat full_screen() {
    cv::Mat frame(2400, 1080, CV_8UC1, cv::Scalar(25));
    for (int row = 0; row < 12; ++row) {
        cv::putText(frame, "Upgrade " + std::to_string(row * 37) + " / 500", {60, 180 + row * 180},
                    cv::FONT_HERSHEY_SIMPLEX, 2.0, cv::Scalar(230), 4);
    }
    return frame;
}

void BM_RegionTextBand(benchmark::State& state) {
    use_built_runtime();
    ::unsetenv("VANTOR_TESSERACT");
    const cv::Mat frame = full_screen();
    int shift = 0;
    for (auto _ : state) {
        // A slightly different band each time, so the cache does not answer.
        benchmark::DoNotOptimize(
            vision::ocr_rect_text(frame, {0, 120 + (shift++ % 40), 1080, 120}, "7"));
    }
}
BENCHMARK(BM_RegionTextBand)->Unit(benchmark::kMillisecond);

void BM_RunOcrFullScreenSparse(benchmark::State& state) {
    use_built_runtime();
    ::unsetenv("VANTOR_TESSERACT");
    cv::Mat frame = full_screen();
    cv::Mat inverted;
    cv::bitwise_not(frame, inverted);
    // The benchmark library calls this function several times; a count kept across the calls
    // written into the top row makes every image new, so the result cache never answers.
    static std::uint64_t image_number = 0;
    for (auto _ : state) {
        const std::uint64_t number = ++image_number;
        for (int byte = 0; byte < 8; ++byte)
            inverted.at<std::uint8_t>(0, byte) = static_cast<std::uint8_t>(number >> (8 * byte));
        benchmark::DoNotOptimize(ocr_helper::run_ocr(inverted, "11"));
    }
}
BENCHMARK(BM_RunOcrFullScreenSparse)->Unit(benchmark::kMillisecond);

}  // namespace
