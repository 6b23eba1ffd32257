// Screen capture on frames of the real size (1080 x 2400): decoding a raw gzip frame, finding and
// repairing a PNG, and both captures end to end against fake adb (process start, transfer, decode).

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "adb/adb_path.hpp"
#include "adb/capture_fallback.hpp"
#include "adb/device_output.hpp"
#include "adb/png_scan.hpp"
#include "adb/raw_capture.hpp"
#include "adb/screen_capture.hpp"
#include "capture_frames.hpp"

namespace {

constexpr std::uint32_t width = 1080;
constexpr std::uint32_t height = 2400;

const std::string& raw_frame() {
    static const std::string frame = [] {
        corvane::test::RawFrameSpec spec{.width = width, .height = height};
        spec.pixels = corvane::test::drawn_screen_pixels(width, height, 4);
        return corvane::test::raw_frame(spec);
    }();
    return frame;
}

const std::string& png_frame() {
    static const std::string png =
        corvane::test::PngBuilder::image_of(width, height,
                                            corvane::test::drawn_screen_pixels(width, height, 4), 1)
            .bytes();
    return png;
}

void BM_DecodeRawCapture(benchmark::State& state) {
    const std::string& frame = raw_frame();
    for (auto _ : state) {
        auto image = corvane::adb::decode_raw_capture(frame);
        if (!image) {
            state.SkipWithError(image.error().text.c_str());
            break;
        }
        benchmark::DoNotOptimize(image->pixels.data());
    }
    state.counters["gzip_bytes"] = static_cast<double>(frame.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * width * height * 4);
}
BENCHMARK(BM_DecodeRawCapture)->Unit(benchmark::kMillisecond);

void BM_FindCompletePng(benchmark::State& state) {
    const std::string& png = png_frame();
    for (auto _ : state) {
        auto found = corvane::adb::find_complete_png(png);
        benchmark::DoNotOptimize(found);
    }
    state.counters["png_bytes"] = static_cast<double>(png.size());
}
BENCHMARK(BM_FindCompletePng)->Unit(benchmark::kMillisecond);

void BM_CrlfToLf(benchmark::State& state) {
    const std::string damaged = corvane::test::crlf_damage(png_frame());
    for (auto _ : state) {
        auto repaired = corvane::adb::crlf_to_lf(damaged);
        benchmark::DoNotOptimize(repaired.data());
    }
}
BENCHMARK(BM_CrlfToLf)->Unit(benchmark::kMillisecond);

// A scenario folder serving both frames for as long as the benchmark runs.
class FakeDevice {
public:
    FakeDevice() {
        std::string dir_template =
            (std::filesystem::temp_directory_path() / "corvane-bench-XXXXXX").string();
        ok_ = mkdtemp(dir_template.data()) != nullptr;
        dir_ = dir_template;
        if (!ok_)
            return;
        std::ofstream(dir_ / "frame.raw", std::ios::binary) << raw_frame();
        std::ofstream(dir_ / "frame.png", std::ios::binary) << png_frame();
        const auto scenario = dir_ / "scenario.json";
        std::ofstream(scenario)
            << R"({"rules": [{"argv": ["-s", "BENCH", "exec-out", "screencap | gzip -1"], "stdout_file": "frame.raw"},)"
            << R"( {"argv": ["-s", "BENCH", "exec-out", "screencap", "-p"], "stdout_file": "frame.png"}]})";
        setenv("FAKE_ADB_SCENARIO", scenario.c_str(), 1);
        corvane::adb::set_adb_path(CORVANE_FAKE_ADB);
    }
    ~FakeDevice() {
        if (ok_)
            std::filesystem::remove_all(dir_);
    }
    bool ok() const { return ok_; }

private:
    std::filesystem::path dir_;
    bool ok_ = false;
};

void BM_CaptureRawFrameEndToEnd(benchmark::State& state) {
    FakeDevice device;
    if (!device.ok()) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    corvane::adb::CaptureFallbackMap map;
    const corvane::adb::RawCaptureContext context{map, *corvane::common::system_clock(), {}};
    for (auto _ : state) {
        auto frame = corvane::adb::capture_raw_frame("BENCH", context);
        if (!frame || !std::holds_alternative<corvane::adb::RawImage>(frame->image)) {
            state.SkipWithError("the raw capture did not give raw pixels");
            break;
        }
        benchmark::DoNotOptimize(frame->image);
    }
}
BENCHMARK(BM_CaptureRawFrameEndToEnd)->Unit(benchmark::kMillisecond);

void BM_CapturePngEndToEnd(benchmark::State& state) {
    FakeDevice device;
    if (!device.ok()) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    for (auto _ : state) {
        auto png = corvane::adb::capture_png("BENCH");
        if (!png) {
            state.SkipWithError(png.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(png->data());
    }
}
BENCHMARK(BM_CapturePngEndToEnd)->Unit(benchmark::kMillisecond);

}  // namespace
