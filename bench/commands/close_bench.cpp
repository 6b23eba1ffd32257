// The close of a running program on the simulated device, to its exit: corvane_app_harness over
// the fake adb, the engine started and capturing. Reported alone: nothing else in the run ends a
// process. Built where the test doubles are (not in builds without tests).

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/fake_adb/simulated_device.hpp"
#include "support/piped_child.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"

namespace {

namespace fs = std::filesystem;
using namespace corvane;

// The time from the close line to the process's exit: the engine stopped, the store and the
// health record ended.
void BM_CloseToExitRunningEngine(benchmark::State& state) {
    test::FakeAdbScenario scenario;
    scenario.device().set_serial("SIM123");
    scenario.device().add_screen("battle", cv::Mat(2400, 1080, CV_8UC3, cv::Scalar(40, 90, 30)));
    scenario.allow_unmatched_calls();
    const test::TempDir scratch;
    const fs::path folder = scratch.path();
    std::ofstream(folder / "config.yaml") << "detector_backend: legacy\n";
    test::PipedChildOptions options;
    options.extra_env = {"HOME=" + (folder / "home").string(),
                         "XDG_DATA_HOME=" + (folder / "xdg").string(),
                         "XDG_RUNTIME_DIR=" + (folder / "no-runtime").string(),
                         "VANTOR_DATA_DIR=" + (folder / "data").string(),
                         "VANTOR_CONFIG=" + (folder / "config.yaml").string(),
                         "VANTOR_ADB=" + test::FakeAdbScenario::program().string(),
                         "FAKE_ADB_SCENARIO=" + scenario.path().string(),
                         "ADB_DEVICE=SIM123"};
    fs::create_directories(folder / "home");
    const auto screencaps = [&] {
        std::size_t count = 0;
        for (const auto& call : scenario.calls()) {
            for (const auto& arg : call.argv)
                count += arg.find("screencap") != std::string::npos ? 1 : 0;
        }
        return count;
    };
    for (auto _ : state) {
        test::PipedChild child(CORVANE_APP_HARNESS, {CORVANE_APP_HARNESS}, options);
        // The first reply line comes once start-up has returned; engine_start's follows.
        const auto reply_line = [&] {
            std::string line;
            while (auto byte = child.read_exact(1, std::chrono::seconds(60))) {
                if ((*byte)[0] == '\n') {
                    if (line.find("\"reply\"") != std::string::npos)
                        return true;
                    line.clear();
                } else {
                    line += *byte;
                }
            }
            return false;
        };
        child.write(R"({"call":"get_app_info","args":{}})"
                    "\n");
        if (!reply_line()) {
            state.SkipWithError("the harness did not start");
            return;
        }
        const std::size_t before = screencaps();
        child.write(R"({"call":"engine_start","args":{}})"
                    "\n");
        if (!reply_line()) {
            state.SkipWithError("engine_start gave no reply");
            return;
        }
        while (screencaps() <= before)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto start = std::chrono::steady_clock::now();
        child.write("close\n");
        const auto code = child.wait_exit(std::chrono::seconds(60));
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (code != 0) {
            state.SkipWithError("the harness did not end with 0");
            return;
        }
    }
    state.SetLabel("reported alone");
}
BENCHMARK(BM_CloseToExitRunningEngine)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace
