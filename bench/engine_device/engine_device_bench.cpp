// The engine as the program runs it (engine thread, main loop, capture thread, six recognition
// workers) on fake adb's simulated device at 1080 x 2400.
//
// BM_CaptureToTap: an automation taps between a battle screen and a store page; each iteration's
// time is one tap's latency, from its frame's captured_at to the tap's start in the journal. The
// reference is BM_OneCapture, one capture of the same screen. BM_CaptureToTapWithWatchdog: the
// same with the app watchdog checking the game every 0.5 s, against BM_CaptureToTap.
// BM_IdleEngine: every automation disabled on a static battle screen for 10 s; the counters are
// CPU seconds per wall second and the resident memory beside the process's before the start.

#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "adb/adb_path.hpp"
#include "adb/capture_fallback.hpp"
#include "adb/devices.hpp"
#include "adb/input_coordinator.hpp"
#include "automations/app_watchdog.hpp"
#include "automations/automation.hpp"
#include "automations/registry_table.hpp"
#include "capture_frames.hpp"
#include "common/clock.hpp"
#include "db/database.hpp"
#include "db/settings.hpp"
#include "detector/yaml_view.hpp"
#include "engine/capture/capture_frame.hpp"
#include "engine/capture/capture_link.hpp"
#include "engine/lifecycle.hpp"
#include "engine/registry.hpp"
#include "engine/runtime/engine_thread.hpp"
#include "resources/resource_paths.hpp"
#include "support/moving_frames.hpp"
#include "support/screen_templates.hpp"
#include "support/test_frames.hpp"

namespace {

using namespace corvane;
using namespace std::chrono_literals;

const cv::Rect battle_tap{440, 1100, 200, 200};

// Nothing to tell the page; every event is dropped.
class DroppingSink final : public engine::EngineEventSink {
public:
    common::Result<void> emit(std::string_view, const json::Value&) override { return {}; }
};

// A registry automation that does nothing unless given a tick.
class BenchAutomation final : public automations::Automation {
public:
    explicit BenchAutomation(std::string id) : id_(std::move(id)) {}
    std::string_view id() const override { return id_; }
    std::string_view description() const override { return id_; }
    bool enabled() const override { return enabled_; }
    bool runs_in_battle() override { return true; }
    void set_enabled(bool enabled) override { enabled_ = enabled; }
    json::Value settings_schema() override { return json::Value::array(); }
    void apply_settings(const json::Value&) override {}
    automations::StepEvent tick(const automations::StepContext& context) override {
        return on_tick ? on_tick(context) : std::nullopt;
    }
    void reset() override {}
    json::Value status_snapshot() override { return json::Value::object(); }

    std::function<automations::StepEvent(const automations::StepContext&)> on_tick;

private:
    std::string id_;
    bool enabled_ = false;
};

// The templates the engine reads: the resource lookup keeps the first templates folder a process
// names, so every benchmark shares this one, written once and removed when the process ends.
const std::filesystem::path& process_templates_folder() {
    struct Folder {
        Folder() {
            std::string name =
                (std::filesystem::temp_directory_path() / "corvane-engine-templates-XXXXXX")
                    .string();
            if (mkdtemp(name.data()) == nullptr)
                return;
            root = name;
            path = root / "templates";
            std::filesystem::create_directories(path);
            resources::process_resources().template_dir.set(path);
            cv::imwrite((path / "stats.png").string(), test::stats_template());
            cv::imwrite((path / "store_heading.png").string(),
                        test::template_texture("store_heading.png"));
            cv::imwrite((path / "store_return.png").string(),
                        test::template_texture("store_return.png"));
            // The app watchdog's, neither of them on either screen.
            for (const char* name : {"offline_ok.png", "resume_after_restart.png"})
                cv::imwrite((path / name).string(), test::template_texture(name));
        }
        ~Folder() {
            if (!root.empty())
                std::filesystem::remove_all(root);
        }
        std::filesystem::path root;
        std::filesystem::path path;
    };
    static const Folder folder;
    return folder.path;
}

// A scenario folder with the battle screen and the store page, taps between them, the game running
// in front, and a database, for as long as the benchmark runs.
class SimulatedDevice {
public:
    SimulatedDevice() {
        std::string dir_template =
            (std::filesystem::temp_directory_path() / "corvane-engine-bench-XXXXXX").string();
        if (mkdtemp(dir_template.data()) == nullptr)
            return;
        dir_ = dir_template;
        process_templates_folder();

        test::ScreenFrame store(1080, 2400, 21);
        store.paste(test::template_texture("store_heading.png"), 720, 450, 150);
        const common::Bounds back =
            store.paste(test::template_texture("store_return.png"), 720, 450, 2200);
        store_tap = cv::Rect(back.x, back.y, back.width, back.height);
        write_screen("battle", test::battle_frame());
        write_screen("store", store.colour());

        nlohmann::json taps = nlohmann::json::array();
        taps.push_back({{"on", "battle"},
                        {"rect", {battle_tap.x, battle_tap.y, battle_tap.width, battle_tap.height}},
                        {"to", "store"}});
        taps.push_back({{"on", "store"},
                        {"rect", {store_tap.x, store_tap.y, store_tap.width, store_tap.height}},
                        {"to", "battle"}});
        nlohmann::json scenario = {
            {"rules", nlohmann::json::array()},
            {"device",
             {{"start", "battle"},
              {"foreground", "com.TechTreeGames.TheTower"},
              {"app", {{"package", "com.TechTreeGames.TheTower"}}},
              {"screens",
               {{"battle", {{"png", "battle.png"}, {"raw", "battle.raw.gz"}}},
                {"store", {{"png", "store.png"}, {"raw", "store.raw.gz"}}}}},
              {"taps", taps}}}};
        scenario_ = dir_ / "scenario.json";
        std::ofstream(scenario_) << scenario.dump();
        setenv("FAKE_ADB_SCENARIO", scenario_.c_str(), 1);
        adb::set_adb_path(CORVANE_FAKE_ADB);

        auto opened = db::open_database(dir_ / "vantor.db", common::system_clock());
        if (!opened)
            return;
        database = *opened;
        (void)db::set_setting(*database, "adb_device", json::Value("SIM123"));
        (void)db::set_setting(*database, "detector_backend", json::Value("legacy"));
        (void)db::set_setting(*database, "poll_interval", json::Value(0.1));
    }
    ~SimulatedDevice() {
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
    }
    bool ok() const { return database != nullptr; }

    // The start instants of the journal's tap calls, in call order.
    std::vector<common::MonoTime> tap_starts() const {
        std::vector<common::MonoTime> starts;
        std::ifstream journal(scenario_.string() + ".journal");
        std::string line;
        while (std::getline(journal, line)) {
            const auto entry = nlohmann::json::parse(line, nullptr, false);
            if (entry.is_object() && entry.contains("device") &&
                entry["device"].value("action", "") == "tap")
                starts.emplace_back(
                    std::chrono::nanoseconds(entry["start_ns"].get<std::int64_t>()));
        }
        return starts;
    }

    std::shared_ptr<db::Database> database;
    cv::Rect store_tap;

private:
    void write_screen(const std::string& name, const cv::Mat& bgr) {
        cv::Mat bgra;
        cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
        std::vector<unsigned char> png;
        cv::imencode(".png", bgra, png, {cv::IMWRITE_PNG_COMPRESSION, 1});
        std::ofstream(dir_ / (name + ".png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<long>(png.size()));
        cv::Mat rgba;
        cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
        test::RawFrameSpec spec{.width = static_cast<std::uint32_t>(bgr.cols),
                                .height = static_cast<std::uint32_t>(bgr.rows)};
        spec.header_bytes = 16;
        spec.pixels = std::vector<std::uint8_t>(rgba.datastart, rgba.dataend);
        std::ofstream(dir_ / (name + ".raw.gz"), std::ios::binary) << test::raw_frame(spec);
    }

    std::filesystem::path dir_;
    std::filesystem::path scenario_;
};

using Tapper = std::function<automations::StepEvent(const automations::StepContext&)>;

// The engine over bench automations; `tapper` becomes restart_run's tick when given. With
// `watchdog`, the real app watchdog runs at its place, checking the game every 0.5 s.
engine::AutomationEngine bench_engine(SimulatedDevice& device, adb::CaptureFallbackMap& fallback,
                                      const Tapper& tapper, bool watchdog) {
    engine::runtime::EngineThreadParts parts;
    parts.capture_link = std::make_shared<engine::capture::DeviceCaptureLink>(
        adb::RawCaptureContext{fallback, *common::system_clock(), &adb::default_device});
    engine::EngineServices services{
        .app = std::make_shared<DroppingSink>(),
        .db = device.database,
        .clock = common::system_clock(),
        .thread_body = engine::runtime::engine_thread_body(std::move(parts)),
    };
    auto config = detector::YamlValue::parse("moving_gem:\n  enabled: true\n");
    return engine::build_engine(
        std::move(services), *config, [&](const engine::RegistryParts& parts) {
            engine::AutomationList list;
            for (const auto& entry : automations::registry_table) {
                if (entry.id == automations::app_watchdog_id && watchdog) {
                    auto real = automations::make_app_watchdog(parts.db, common::system_clock(),
                                                               parts.config);
                    real->set_enabled(true);
                    real->apply_settings(json::Value{{"check_interval_secs", 0.5}});
                    list.push_back(std::move(real));
                    continue;
                }
                auto made = std::make_unique<BenchAutomation>(std::string(entry.id));
                if (entry.id == "restart_run" && tapper) {
                    made->set_enabled(true);
                    made->on_tick = tapper;
                }
                list.push_back(std::move(made));
            }
            return list;
        });
}

// A started engine, stopped when it goes.
struct BenchEngine {
    BenchEngine(SimulatedDevice& device, adb::CaptureFallbackMap& fallback, const Tapper& tapper,
                bool watchdog = false)
        : engine(bench_engine(device, fallback, tapper, watchdog)) {
        engine::start_engine(engine);
    }
    ~BenchEngine() { engine::stop_engine(engine); }

    engine::AutomationEngine engine;
};

// One tap's latency from its frame's capture, the app watchdog checking the game every 0.5 s
// beside the tapping automation when `watchdog`.
void capture_to_tap(benchmark::State& state, bool watchdog) {
    adb::testing::reset_input_coordinator();
    SimulatedDevice device;
    if (!device.ok()) {
        state.SkipWithError("no scenario folder");
        return;
    }
    std::mutex mutex;
    std::condition_variable tapped;
    std::vector<common::MonoTime> frames;  // captured_at of each tap's frame
    const cv::Rect store_tap = device.store_tap;
    auto tapper = [&](const automations::StepContext& context) -> automations::StepEvent {
        const auto scene = context.game_state.observed_scene;
        std::optional<cv::Rect> rule;
        if (scene == game_state::Scene::battle)
            rule = battle_tap;
        else if (scene == game_state::Scene::store)
            rule = store_tap;
        if (!rule)
            return std::nullopt;
        const adb::Tap tap{rule->x + rule->width / 2, rule->y + rule->height / 2};
        const auto answer =
            adb::execute_gesture(context.adb_device, context.frame.input_epoch, tap, false);
        if (answer.value("ok", false)) {
            std::lock_guard held(mutex);
            frames.push_back(context.frame.captured_at);
            tapped.notify_all();
        }
        return std::nullopt;
    };
    adb::CaptureFallbackMap fallback;
    // The engine goes before the coordinator is reset: the reset is only for an unused one.
    auto engine = std::make_unique<BenchEngine>(device, fallback, tapper, watchdog);
    std::size_t taps = 0;
    for (auto _ : state) {
        std::unique_lock held(mutex);
        if (!tapped.wait_for(held, 60s, [&] { return frames.size() > taps; })) {
            state.SkipWithError("no tap within 60 s");
            break;
        }
        const common::MonoTime captured_at = frames[taps];
        held.unlock();
        // The tap's journal line is written before execute_gesture returns.
        const auto starts = device.tap_starts();
        if (starts.size() <= taps) {
            state.SkipWithError("tap missing from the journal");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(starts[taps] - captured_at).count());
        ++taps;
    }
    engine.reset();
    adb::testing::reset_input_coordinator();
}

void BM_CaptureToTap(benchmark::State& state) {
    capture_to_tap(state, false);
    state.SetLabel("vs BM_OneCapture");
}
BENCHMARK(BM_CaptureToTap)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(12);

// What the other automations pay for the watchdog's checks.
void BM_CaptureToTapWithWatchdog(benchmark::State& state) {
    capture_to_tap(state, true);
    state.SetLabel("vs BM_CaptureToTap/iterations:12/manual_time");
}
BENCHMARK(BM_CaptureToTapWithWatchdog)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(12);

void BM_OneCapture(benchmark::State& state) {
    SimulatedDevice device;
    if (!device.ok()) {
        state.SkipWithError("no scenario folder");
        return;
    }
    adb::CaptureFallbackMap fallback;
    engine::capture::DeviceCaptureLink link(
        adb::RawCaptureContext{fallback, *common::system_clock(), {}});
    const std::optional<std::string> package = "com.TechTreeGames.TheTower";
    for (auto _ : state) {
        auto outcome =
            engine::capture::capture_frame(link, *common::system_clock(), "SIM123", package);
        if (!outcome.frame) {
            state.SkipWithError("no frame");
            break;
        }
        benchmark::DoNotOptimize(outcome.frame->grey.data);
    }
}
BENCHMARK(BM_OneCapture)->Unit(benchmark::kMillisecond)->UseRealTime();

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double resident_mib() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

void BM_IdleEngine(benchmark::State& state) {
    adb::testing::reset_input_coordinator();
    SimulatedDevice device;
    if (!device.ok()) {
        state.SkipWithError("no scenario folder");
        return;
    }
    const double rss_before = resident_mib();
    adb::CaptureFallbackMap fallback;
    double cpu_per_wall = 0.0;
    double rss_running = 0.0;
    for (auto _ : state) {
        BenchEngine engine(device, fallback, {});
        // The first seconds load templates and settle the workers; measure after them.
        std::this_thread::sleep_for(3s);
        const double cpu0 = cpu_seconds();
        const auto wall0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(10s);
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        cpu_per_wall = (cpu_seconds() - cpu0) / wall;
        rss_running = resident_mib();
        state.SetIterationTime(wall);
    }
    state.counters["cpu_s_per_wall_s"] = cpu_per_wall;
    state.counters["rss_mib"] = rss_running;
    state.counters["rss_before_mib"] = rss_before;
    state.counters["rss_ratio"] = rss_before > 0 ? rss_running / rss_before : 0.0;
    adb::testing::reset_input_coordinator();
}
BENCHMARK(BM_IdleEngine)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

}  // namespace
