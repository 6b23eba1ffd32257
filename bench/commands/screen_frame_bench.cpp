// The screen-frame reply's base64 text of a screenshot PNG of about 2.4 MB (a drawn 1080 x 2400
// screen; goal: at most 5 ms), beside a plain copy of the same bytes.

#include <string>

#include <benchmark/benchmark.h>

#include "capture_frames.hpp"
#include "common/base64.hpp"

namespace {

const std::string& screen_png() {
    static const std::string png = [] {
        // Noise patches make the drawn screen compress like a busy real one, to about 2.4 MB.
        return corvane::test::PngBuilder::image_of(
                   1080, 2400, corvane::test::drawn_screen_pixels(1080, 2400, 4), 1)
            .bytes();
    }();
    return png;
}

void BM_EncodeBase64ScreenPng(benchmark::State& state) {
    const std::string& png = screen_png();
    for (auto _ : state) {
        std::string text = corvane::common::encode_base64(png);
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["png_bytes"] = static_cast<double>(png.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * png.size()));
}
BENCHMARK(BM_EncodeBase64ScreenPng)->Unit(benchmark::kMillisecond);

void BM_CopyScreenPng(benchmark::State& state) {
    const std::string& png = screen_png();
    for (auto _ : state) {
        std::string copy = png;
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * png.size()));
}
BENCHMARK(BM_CopyScreenPng)->Unit(benchmark::kMillisecond);

}  // namespace
