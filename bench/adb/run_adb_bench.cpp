// run_adb against a one-rule fake adb scenario: the cost of one device query without the device.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "adb/adb_path.hpp"
#include "adb/run_adb.hpp"
#include "test_paths.hpp"

namespace {

// Times whole run_adb calls, process start included, against a fake adb whose scenario holds a
// single canned answer. The folder, the environment variable and the adb path are set before the
// loop because each spawned process depends on them.
void BM_RunAdbOneRule(benchmark::State& state) {
    std::string dir_template =
        (std::filesystem::temp_directory_path() / "corvane-bench-XXXXXX").string();
    if (mkdtemp(dir_template.data()) == nullptr) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    const std::filesystem::path dir = dir_template;
    const auto scenario = dir / "scenario.json";
    std::ofstream(scenario)
        << R"({"rules": [{"argv": ["-s", "emulator-5554", "shell", "wm", "size"],)"
        << R"( "stdout": "Physical size: 1080x2400\n"}]})";
    setenv("FAKE_ADB_SCENARIO", scenario.c_str(), 1);
    corvane::adb::set_adb_path(CORVANE_FAKE_ADB);

    for (auto _ : state) {
        auto out = corvane::adb::run_adb("emulator-5554", {"shell", "wm", "size"}, 10);
        // A query that matches no rule or fails to start must not be reported as a fast one.
        if (!out.success) {
            state.SkipWithError(out.stderr.c_str());
            break;
        }
        benchmark::DoNotOptimize(out.stdout.data());
    }
    // Also reached after the break above, so a failed query still leaves no folder behind.
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RunAdbOneRule)->Unit(benchmark::kMillisecond);

}  // namespace
