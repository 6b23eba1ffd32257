// The app watchdog's per-frame costs on a 1080 x 2400 frame: the resume-prompt tap without the
// prompt on screen (every frame of a resume wait pays it) and the offline dialog's region search,
// each against one find_template_scaled of the same template over the same frame; describe of the
// watchdog against the engine benchmarks' stand-in of its size; one health check on fake adb's
// simulated device (four process starts) against one foreground read, and a step between checks
// against one clock reading.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "adb/adb_path.hpp"
#include "adb/app_state.hpp"
#include "automations/upkeep/app_watchdog.hpp"
#include "automations/upkeep/app_watchdog_check.hpp"
#include "automations/upkeep/app_watchdog_taps.hpp"
#include "support/automations/sized_automations.hpp"
#include "support/screen_templates.hpp"
#include "support/test_frames.hpp"
#include "test_paths.hpp"

namespace {

using namespace corvane;

const cv::Mat& frame_without_prompts() {
    static const cv::Mat grey = test::noise_frame(1080, 2400, 31, 0, 160);
    return grey;
}

const cv::Mat& offline_button() {
    static const cv::Mat templ = test::template_texture("offline_ok.png", {160, 64});
    return templ;
}

const cv::Mat& resume_prompt() {
    static const cv::Mat templ = test::template_texture("resume_after_restart.png", {240, 96});
    return templ;
}

// A watchdog with both templates whose taps would only be reported (nothing matches anyway).
std::unique_ptr<automations::AppWatchdog> watchdog() {
    auto made =
        std::make_unique<automations::AppWatchdog>(nullptr, std::make_shared<common::FakeClock>());
    made->offline_template = offline_button();
    made->resume_template = resume_prompt();
    made->screen.tap = [](std::string_view, std::int32_t, std::int32_t, bool) {
        return json::Value{{"ok", true}};
    };
    return made;
}

void BM_ResumePromptTapWithoutPrompt(benchmark::State& state) {
    auto dog = watchdog();
    const cv::Mat& grey = frame_without_prompts();
    const common::MonoTime now{};
    for (auto _ : state) {
        // No match leaves no stamp, so every call searches.
        benchmark::DoNotOptimize(automations::tap_resume_prompt(*dog, &grey, now, "SIM123", true));
    }
    if (dog->last_resume_tap)
        state.SkipWithError("the frame showed the prompt");
    state.SetLabel("vs BM_FindScaledResumePrompt");
}
BENCHMARK(BM_ResumePromptTapWithoutPrompt)->Unit(benchmark::kMillisecond);

void BM_FindScaledResumePrompt(benchmark::State& state) {
    const cv::Mat& grey = frame_without_prompts();
    for (auto _ : state)
        benchmark::DoNotOptimize(vision::find_template_scaled(grey, resume_prompt(), 0.8, 1.0));
}
BENCHMARK(BM_FindScaledResumePrompt)->Unit(benchmark::kMillisecond);

void BM_OfflineDialogTapWithoutDialog(benchmark::State& state) {
    auto dog = watchdog();
    const cv::Mat& grey = frame_without_prompts();
    const common::MonoTime now{};
    for (auto _ : state)
        benchmark::DoNotOptimize(automations::tap_offline_dialog(*dog, &grey, now, "SIM123", true));
    if (dog->last_offline_tap)
        state.SkipWithError("the frame showed the dialog");
    state.SetLabel("vs BM_FindScaledOfflineButton");
}
BENCHMARK(BM_OfflineDialogTapWithoutDialog)->Unit(benchmark::kMillisecond);

void BM_FindScaledOfflineButton(benchmark::State& state) {
    const cv::Mat& grey = frame_without_prompts();
    for (auto _ : state)
        benchmark::DoNotOptimize(vision::find_template_scaled(grey, offline_button(), 0.8, 1.0));
}
BENCHMARK(BM_FindScaledOfflineButton)->Unit(benchmark::kMillisecond);

void BM_DescribeAppWatchdog(benchmark::State& state) {
    auto dog = watchdog();
    for (auto _ : state)
        benchmark::DoNotOptimize(dog->describe());
    state.SetLabel("vs BM_DescribeSizedStandIn");
}
BENCHMARK(BM_DescribeAppWatchdog)->Unit(benchmark::kMicrosecond);

void BM_DescribeSizedStandIn(benchmark::State& state) {
    auto list = test::sized_automations();
    automations::Automation& stand_in = *list[7];
    for (auto _ : state)
        benchmark::DoNotOptimize(stand_in.describe());
}
BENCHMARK(BM_DescribeSizedStandIn)->Unit(benchmark::kMicrosecond);

// A scenario folder whose simulated device runs the game in front, for as long as a benchmark
// runs; the process's adb is the fake.
class GameOnDevice {
public:
    GameOnDevice() {
        std::string dir_template =
            (std::filesystem::temp_directory_path() / "corvane-bench-XXXXXX").string();
        ok_ = mkdtemp(dir_template.data()) != nullptr;
        dir_ = dir_template;
        if (!ok_)
            return;
        const auto scenario = dir_ / "scenario.json";
        std::ofstream(scenario) << R"({"rules": [], "device": {"serial": "SIM123"}})";
        setenv("FAKE_ADB_SCENARIO", scenario.c_str(), 1);
        adb::set_adb_path(CORVANE_FAKE_ADB);
    }
    ~GameOnDevice() {
        if (ok_)
            std::filesystem::remove_all(dir_);
    }
    bool ok() const { return ok_; }

private:
    std::filesystem::path dir_;
    bool ok_ = false;
};

// A watchdog on the real clock, with no templates and no boot grace question answered late.
std::unique_ptr<automations::AppWatchdog> checking_watchdog(double check_interval_secs) {
    auto made = std::make_unique<automations::AppWatchdog>(nullptr, common::system_clock());
    made->apply_settings(json::Value{{"check_interval_secs", check_interval_secs},
                                     {"resume_after_restart_enabled", false}});
    return made;
}

void BM_HealthCheckOnDevice(benchmark::State& state) {
    GameOnDevice device;
    if (!device.ok()) {
        state.SkipWithError("no scenario folder");
        return;
    }
    // Every step is due: the lock-screen query, the uptime, the window dump and pidof.
    auto dog = checking_watchdog(0.0);
    for (auto _ : state)
        benchmark::DoNotOptimize(automations::app_watchdog_check(*dog, nullptr, "SIM123", false));
    if (dog->state != "healthy")
        state.SkipWithError("the game was not found healthy");
    state.SetLabel("vs BM_ForegroundAppOnDevice");
}
BENCHMARK(BM_HealthCheckOnDevice)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ForegroundAppOnDevice(benchmark::State& state) {
    GameOnDevice device;
    if (!device.ok()) {
        state.SkipWithError("no scenario folder");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(adb::foreground_app("SIM123"));
}
BENCHMARK(BM_ForegroundAppOnDevice)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StepBetweenChecks(benchmark::State& state) {
    GameOnDevice device;
    if (!device.ok()) {
        state.SkipWithError("no scenario folder");
        return;
    }
    auto dog = checking_watchdog(1e9);
    (void)automations::app_watchdog_check(*dog, nullptr, "SIM123", false);  // the one check
    for (auto _ : state)
        benchmark::DoNotOptimize(automations::app_watchdog_check(*dog, nullptr, "SIM123", false));
    state.SetLabel("vs BM_ClockNowMono");
}
BENCHMARK(BM_StepBetweenChecks);

void BM_ClockNowMono(benchmark::State& state) {
    const auto clock = common::system_clock();
    for (auto _ : state)
        benchmark::DoNotOptimize(clock->now_mono());
}
BENCHMARK(BM_ClockNowMono);

}  // namespace
