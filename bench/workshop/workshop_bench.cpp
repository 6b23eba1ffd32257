// Workshop reading costs: the unchanged test on full frames (hit and miss), a six-card panel read
// with the real OCR (cold and with the OCR cache warm) against its OCR floor (the requests one
// read makes, run alone and summed), and the cheap path of a run of identical frames (the
// closed-tab search, which asks no OCR, and the recognition step answering from its cache).

#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "ocr_helper/ocr_client.hpp"
#include "ocr_helper/ocr_runner.hpp"
#include "resources/resource_paths.hpp"
#include "support/workshop/panel_frames.hpp"
#include "test_paths.hpp"
#include "workshop/panel_reader.hpp"
#include "workshop/recognition_step.hpp"

namespace {

using namespace corvane;

workshop::WorkshopReadContext real_context() {
    resources::process_resources().ocr_runtime_dir.set(CORVANE_BUILT_OCR_DIR);
    ocr_helper::set_ocr_helper_exe(CORVANE_EXECUTABLE);
    ::unsetenv("CORVANE_OCR_HELPER");
    ::unsetenv("VANTOR_TESSERACT");
    return {test::fixture_templates(), [](const cv::Mat& image, std::string_view psm) {
                return ocr_helper::run_ocr(image, psm);
            }};
}

cv::Mat six_card_panel() {
    test::PanelSpec spec;
    const char* names[] = {"Damage", "Range", "Critical", "Multishot", "Bounce", "Rend"};
    for (int i = 0; i < 6; ++i) {
        test::CardSpec card;
        card.box = {60 + (i % 2) * 500, 1400 + (i / 2) * 240, 460, 200};
        card.name = names[i];
        card.value = "x2";
        card.price = "$" + std::to_string(i + 1) + "K";
        spec.cards.push_back(card);
    }
    return test::draw_panel(spec);
}

void BM_PanelUnchangedHit(benchmark::State& state) {
    cv::Mat frame(2400, 1080, CV_8UC3);
    cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(256));
    workshop::WorkshopReadCache cache;
    cache.width = 1080;
    cache.height = 2400;
    cache.header_top = 1200;
    cache.region = frame.rowRange(1200, 2400).clone();
    cache.panel = workshop::WorkshopPanel{};
    for (auto _ : state)
        benchmark::DoNotOptimize(workshop::workshop_panel_unchanged(cache, frame));
}
BENCHMARK(BM_PanelUnchangedHit)->Unit(benchmark::kMicrosecond);

void BM_PanelUnchangedMiss(benchmark::State& state) {
    cv::Mat frame(2400, 1080, CV_8UC3);
    cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(256));
    workshop::WorkshopReadCache cache;
    cache.width = 1080;
    cache.height = 2400;
    cache.header_top = 1200;
    cache.region = frame.rowRange(1200, 2400).clone();
    cache.panel = workshop::WorkshopPanel{};
    frame.at<cv::Vec3b>(2399, 1079)[0] ^= 1;  // the last byte differs
    for (auto _ : state)
        benchmark::DoNotOptimize(workshop::workshop_panel_unchanged(cache, frame));
}
BENCHMARK(BM_PanelUnchangedMiss)->Unit(benchmark::kMicrosecond);

void BM_ReadSixCardsCold(benchmark::State& state) {
    const auto context = real_context();
    cv::Mat frame = six_card_panel();
    (void)workshop::read_workshop_panel(frame, context);  // start the helper outside the timing
    int pixel = 0;
    for (auto _ : state) {
        // A changed pixel of the card column and of the corner: every OCR input differs.
        frame.at<cv::Vec3b>(2100, 10 + pixel % 50) = {static_cast<uchar>(pixel % 200), 0, 0};
        frame.at<cv::Vec3b>(380, 10 + pixel % 50) = {static_cast<uchar>(pixel % 200), 250, 250};
        ++pixel;
        ocr_helper::thread_ocr_cache() = {};
        benchmark::DoNotOptimize(workshop::read_workshop_panel(frame, context));
    }
    state.SetLabel("vs BM_SixCardsOcrFloor");
}
BENCHMARK(BM_ReadSixCardsCold)->Unit(benchmark::kMillisecond);

// The OCR requests of one cold six-card read, each run again with the cache cleared: the floor
// under BM_ReadSixCardsCold. "requests" and "pixels" describe them.
void BM_SixCardsOcrFloor(benchmark::State& state) {
    auto context = real_context();
    const cv::Mat frame = six_card_panel();
    (void)workshop::read_workshop_panel(frame, context);  // start the helper outside the timing
    struct Request {
        cv::Mat image;
        std::string mode;
    };
    std::vector<Request> requests;
    const vision::OcrFunction real = context.ocr;
    context.ocr = [&](const cv::Mat& image, std::string_view mode) {
        requests.push_back({image.clone(), std::string(mode)});
        return real(image, mode);
    };
    ocr_helper::thread_ocr_cache() = {};
    if (!workshop::read_workshop_panel(frame, context)) {
        state.SkipWithError("the panel was not read");
        return;
    }
    double pixels = 0;
    for (const Request& r : requests)
        pixels += static_cast<double>(r.image.total());
    for (auto _ : state) {
        for (const Request& r : requests) {
            ocr_helper::thread_ocr_cache() = {};
            benchmark::DoNotOptimize(real(r.image, r.mode));
        }
    }
    state.counters["requests"] = static_cast<double>(requests.size());
    state.counters["pixels"] = pixels;
}
BENCHMARK(BM_SixCardsOcrFloor)->Unit(benchmark::kMillisecond);

void BM_ReadSixCardsWarmCache(benchmark::State& state) {
    const auto context = real_context();
    const cv::Mat frame = six_card_panel();
    (void)workshop::read_workshop_panel(frame, context);
    for (auto _ : state)
        benchmark::DoNotOptimize(workshop::read_workshop_panel(frame, context));
}
BENCHMARK(BM_ReadSixCardsWarmCache)->Unit(benchmark::kMillisecond);

// The closed-tab search asks no OCR (its context has none): its floor is nil, its cost is the
// three tab icons' matching.
void BM_ClosedTabsIdenticalFrames(benchmark::State& state) {
    const workshop::WorkshopReadContext context{test::fixture_templates(), {}};
    test::PanelSpec spec;
    spec.bands = {};
    const cv::Mat frame = test::draw_panel(spec);
    for (auto _ : state)
        benchmark::DoNotOptimize(workshop::find_closed_workshop_tabs(frame, context));
}
BENCHMARK(BM_ClosedTabsIdenticalFrames)->Unit(benchmark::kMillisecond);

void BM_RecognitionStepIdenticalFrames(benchmark::State& state) {
    const auto context = real_context();
    const cv::Mat frame = six_card_panel();
    workshop::WorkshopReadCache cache;
    (void)workshop::workshop_recognition_step(cache, frame, context);
    for (auto _ : state)
        benchmark::DoNotOptimize(workshop::workshop_recognition_step(cache, frame, context));
}
BENCHMARK(BM_RecognitionStepIdenticalFrames)->Unit(benchmark::kMicrosecond);

}  // namespace
