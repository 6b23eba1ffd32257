// One capture of the capture thread against fake adb's simulated device at the real size
// (1080 x 2400): the visibility reading, the screenshot, decoding to BGR and grey. The PNG path
// (a device whose raw capture fails, so the fallback map keeps it on PNG) is the reference of
// the raw gzip path.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "adb/adb_path.hpp"
#include "adb/capture_fallback.hpp"
#include "capture_frames.hpp"
#include "common/clock.hpp"
#include "engine/capture/capture_frame.hpp"
#include "engine/capture/capture_link.hpp"
#include "test_paths.hpp"

namespace {

using namespace corvane;

constexpr std::uint32_t width = 1080;
constexpr std::uint32_t height = 2400;

// A scenario folder with one simulated screen, for as long as the benchmark runs.
class SimulatedScreen {
public:
    explicit SimulatedScreen(bool raw_fails) {
        std::string dir_template =
            (std::filesystem::temp_directory_path() / "corvane-bench-XXXXXX").string();
        ok_ = mkdtemp(dir_template.data()) != nullptr;
        dir_ = dir_template;
        if (!ok_)
            return;
        const auto pixels = test::drawn_screen_pixels(width, height, 4);
        test::RawFrameSpec spec{.width = width, .height = height};
        spec.header_bytes = 16;
        spec.pixels = pixels;
        std::ofstream(dir_ / "screen.raw.gz", std::ios::binary) << test::raw_frame(spec);
        std::ofstream(dir_ / "screen.png", std::ios::binary)
            << test::PngBuilder::image_of(width, height, pixels, 1).bytes();
        const auto scenario = dir_ / "scenario.json";
        std::ofstream(scenario) << R"({"rules": [], "device": {"raw_capture": ")"
                                << (raw_fails ? "fail" : "ok")
                                << R"(", "start": "battle", "screens": {"battle": )"
                                << R"({"png": "screen.png", "raw": "screen.raw.gz"}}}})";
        setenv("FAKE_ADB_SCENARIO", scenario.c_str(), 1);
        adb::set_adb_path(CORVANE_FAKE_ADB);
    }
    ~SimulatedScreen() {
        if (ok_)
            std::filesystem::remove_all(dir_);
    }
    bool ok() const { return ok_; }

private:
    std::filesystem::path dir_;
    bool ok_ = false;
};

void capture_loop(benchmark::State& state, bool raw_fails) {
    SimulatedScreen screen(raw_fails);
    if (!screen.ok()) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    adb::CaptureFallbackMap map;
    engine::capture::DeviceCaptureLink link(
        adb::RawCaptureContext{map, *common::system_clock(), {}});
    // The fallback map needs three raw failures before it keeps the device on PNG.
    for (int i = 0; raw_fails && i < 3; ++i)
        engine::capture::capture_frame(link, *common::system_clock(), "SIM123", std::nullopt);
    const std::optional<std::string> package = "com.TechTreeGames.TheTower";
    for (auto _ : state) {
        auto outcome =
            engine::capture::capture_frame(link, *common::system_clock(), "SIM123", package);
        if (!outcome.frame || outcome.frame->colour.cols != static_cast<int>(width)) {
            state.SkipWithError("no frame");
            break;
        }
        benchmark::DoNotOptimize(outcome.frame->grey.data);
    }
}

void BM_CaptureFramePng(benchmark::State& state) {
    capture_loop(state, true);
}
BENCHMARK(BM_CaptureFramePng)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CaptureFrameRawGzip(benchmark::State& state) {
    capture_loop(state, false);
    state.SetLabel("vs BM_CaptureFramePng");
}
BENCHMARK(BM_CaptureFrameRawGzip)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
