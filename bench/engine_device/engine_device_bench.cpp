// The engine as the program runs it (engine thread, main loop, capture thread, six recognition
// workers) on fake adb's simulated device at 1080 x 2400.
//
// BM_CaptureToTap: an automation taps between a battle screen and a store page; each iteration's
// time is one tap's latency, from its frame's captured_at to the tap's start in the journal. The
// reference is BM_OneCapture, one capture of the same screen. BM_CaptureToTapWithWatchdog: the
// same with the app watchdog checking the game every 0.5 s, against BM_CaptureToTap.
// BM_IdleEngine: every automation disabled on a static battle screen for 10 s; the counters are
// CPU seconds per wall second (the process alone, and with its children: the fake adb runs, the
// OCR helper or the Tesseract runs) and the resident memory beside the process's before the
// start, and the process's threads. The wave worker reads through the OCR helper as the program
// does (arg 1) or through one Tesseract run per read, the fallback without a helper (arg 0). What
// the engine emits and its status at the end (less the times and counts that differ from run to
// run) are kept per arg; "same_record" is 1 when the other arg's run, if any, left the same, and
// with CORVANE_BENCH_OUTPUT set they are written there as idle_engine_ocr_helper_<arg>.json.
// BM_GemFramePath: the static and moving gem workers asked for every frame of a battle screen with
// the gem button and the moving gem on it, for 60 s: the time from a frame's capture to the last
// of its two results as the automations get them, p50 (the iteration's time) and max, against
// BM_OneCaptureOfGems, one capture of the same screen; the workers' longest jobs, the resident
// peak above the process before the start, and the threads the process had and started.

#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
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
#include "automations/automation.hpp"
#include "automations/gem_recognition.hpp"
#include "automations/registry_table.hpp"
#include "automations/upkeep/app_watchdog.hpp"
#include "capture_frames.hpp"
#include "common/clock.hpp"
#include "common/work_pool.hpp"
#include "db/database.hpp"
#include "db/settings.hpp"
#include "engine/capture/capture_frame.hpp"
#include "engine/capture/capture_link.hpp"
#include "engine/lifecycle.hpp"
#include "engine/registry.hpp"
#include "engine/runtime/engine_thread.hpp"
#include "engine/status.hpp"
#include "ocr_helper/ocr_client.hpp"
#include "resources/resource_paths.hpp"
#include "resources/yaml_view.hpp"
#include "support/moving_frames.hpp"
#include "support/screen_templates.hpp"
#include "support/test_frames.hpp"
#include "test_paths.hpp"

namespace {

using namespace corvane;
using namespace std::chrono_literals;

const cv::Rect battle_tap{440, 1100, 200, 200};

// Nothing to tell the page; every event is dropped, or kept when `kept` is given.
class DroppingSink final : public engine::EngineEventSink {
public:
    explicit DroppingSink(json::Value* kept = nullptr) : kept_(kept) {}
    common::Result<void> emit(std::string_view channel, const json::Value& payload) override {
        if (kept_ != nullptr) {
            std::lock_guard held(mutex_);
            kept_->push_back(json::Value{{"channel", channel}, {"payload", payload}});
        }
        return {};
    }

private:
    std::mutex mutex_;
    json::Value* kept_;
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
    std::optional<automations::RecognitionRequest> recognition_request() override {
        return request;
    }
    void reset() override {}
    json::Value status_snapshot() override { return json::Value::object(); }

    std::function<automations::StepEvent(const automations::StepContext&)> on_tick;
    std::optional<automations::RecognitionRequest> request;

private:
    std::string id_;
    bool enabled_ = false;
};

const cv::Size static_gem_size{60, 30};

// The gem workers' templates, as config.yaml names them.
constexpr const char* gem_config =
    "static_gem:\n  enabled: true\n  templates:\n"
    "    - path: templates/bench_static_gem.png\n      label: gem\n      gem_amount: 5\n"
    "moving_gem:\n  enabled: true\n  templates:\n"
    "    - path: templates/bench_moving_gem.png\n      label: gem\n";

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
            // The OCR the program reads with: its helper, from the built runtime folder.
            resources::process_resources().ocr_runtime_dir.set(CORVANE_BUILT_OCR_DIR);
            ocr_helper::set_ocr_helper_exe(CORVANE_EXECUTABLE);
            ::unsetenv("VANTOR_TESSERACT");
            cv::imwrite((path / "stats.png").string(), test::stats_template());
            cv::imwrite((path / "store_heading.png").string(),
                        test::template_texture("store_heading.png"));
            cv::imwrite((path / "store_return.png").string(),
                        test::template_texture("store_return.png"));
            // The gem workers': the static gem button and the moving gem.
            cv::imwrite((path / "bench_static_gem.png").string(),
                        test::template_texture("bench_static_gem.png", static_gem_size));
            cv::imwrite((path / "bench_moving_gem.png").string(), test::gem_template());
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

// A scenario folder with the battle screen, the battle screen with both gems on it and the store
// page, taps between the first and the last, the game running in front, and a database, for as
// long as the benchmark runs. The device starts on `start`.
class SimulatedDevice {
public:
    explicit SimulatedDevice(const std::string& start = "battle") {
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
        cv::Mat gems = test::battle_frame();
        cv::Mat button;
        cv::cvtColor(test::template_texture("bench_static_gem.png", static_gem_size), button,
                     cv::COLOR_GRAY2BGR);
        button.copyTo(gems(cv::Rect(380, 1700, button.cols, button.rows)));
        test::paste_gem(gems, 640, 1200);
        write_screen("gems", gems);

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
             {{"start", start},
              {"foreground", "com.TechTreeGames.TheTower"},
              {"app", {{"package", "com.TechTreeGames.TheTower"}}},
              {"screens",
               {{"battle", {{"png", "battle.png"}, {"raw", "battle.raw.gz"}}},
                {"store", {{"png", "store.png"}, {"raw", "store.raw.gz"}}},
                {"gems", {{"png", "gems.png"}, {"raw", "gems.raw.gz"}}}}},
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

// The instants the gem automations got their results, by the captured_at of the result's frame.
class GemDeliveries {
public:
    void note(bool is_static, common::MonoTime captured_at) {
        const common::MonoTime now = common::system_clock()->now_mono();
        std::lock_guard held(mutex_);
        auto& [static_at, moving_at] = frames_[captured_at];
        (is_static ? static_at : moving_at) = now;
    }
    // For each frame captured after `from` that both workers answered: from its capture to the
    // later of its two results, in ms.
    std::vector<double> frame_path_ms(common::MonoTime from) const {
        std::lock_guard held(mutex_);
        std::vector<double> out;
        for (const auto& [captured_at, got] : frames_) {
            if (captured_at < from || !got.first || !got.second)
                continue;
            const common::MonoTime last = std::max(*got.first, *got.second);
            out.push_back(std::chrono::duration<double, std::milli>(last - captured_at).count());
        }
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::map<common::MonoTime,
             std::pair<std::optional<common::MonoTime>, std::optional<common::MonoTime>>>
        frames_;
};

// The engine over bench automations; `tapper` becomes restart_run's tick when given. With
// `watchdog`, the real app watchdog runs at its place, checking the game every 0.5 s. With `gems`,
// static_gem and moving_gem ask their workers for every frame and note when they get the results.
engine::AutomationEngine bench_engine(SimulatedDevice& device, adb::CaptureFallbackMap& fallback,
                                      const Tapper& tapper, bool watchdog,
                                      GemDeliveries* gems = nullptr,
                                      json::Value* events = nullptr) {
    engine::runtime::EngineThreadParts parts;
    parts.capture_link = std::make_shared<engine::capture::DeviceCaptureLink>(
        adb::RawCaptureContext{fallback, *common::system_clock(), &adb::default_device});
    engine::EngineServices services{
        .app = std::make_shared<DroppingSink>(events),
        .db = device.database,
        .clock = common::system_clock(),
        .thread_body = engine::runtime::engine_thread_body(std::move(parts)),
    };
    auto config = resources::YamlValue::parse(gems != nullptr ? gem_config
                                                              : "moving_gem:\n  enabled: true\n");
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
                const bool is_static = entry.id == automations::static_gem_id;
                if (gems != nullptr && (is_static || entry.id == automations::moving_gem_id)) {
                    made->set_enabled(true);
                    made->request = automations::recognition_request_for(
                        is_static ? automations::GemWorker::static_gems
                                  : automations::GemWorker::moving_gems,
                        0.8, 0.0, 2);
                    made->on_tick = [gems, is_static](const automations::StepContext& context) {
                        gems->note(is_static, context.frame.captured_at);
                        return automations::StepEvent{};
                    };
                }
                list.push_back(std::move(made));
            }
            return list;
        });
}

// A started engine, stopped when it goes.
struct BenchEngine {
    BenchEngine(SimulatedDevice& device, adb::CaptureFallbackMap& fallback, const Tapper& tapper,
                bool watchdog = false, GemDeliveries* gems = nullptr, json::Value* events = nullptr)
        : engine(bench_engine(device, fallback, tapper, watchdog, gems, events)) {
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

void one_capture(benchmark::State& state, const std::string& screen) {
    SimulatedDevice device(screen);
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
void BM_OneCapture(benchmark::State& state) {
    one_capture(state, "battle");
}
BENCHMARK(BM_OneCapture)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OneCaptureOfGems(benchmark::State& state) {
    one_capture(state, "gems");
}
BENCHMARK(BM_OneCaptureOfGems)->Unit(benchmark::kMillisecond)->UseRealTime();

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

// The CPU seconds of the children still running (the OCR helper), by process id.
std::map<std::string, double> live_children_cpu() {
    std::map<std::string, double> out;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream children(task.path() / "children");
        std::string pid;
        while (children >> pid) {
            std::ifstream stat("/proc/" + pid + "/stat");
            std::string line;
            std::getline(stat, line);
            const auto close = line.rfind(')');
            if (close == std::string::npos)
                continue;
            // After the name: state is field 3, utime and stime fields 14 and 15.
            std::istringstream fields(line.substr(close + 2));
            std::string field;
            double utime = 0;
            double stime = 0;
            for (int at = 3; fields >> field && at <= 15; ++at) {
                if (at == 14)
                    utime = std::stod(field);
                else if (at == 15)
                    stime = std::stod(field);
            }
            out[pid] = (utime + stime) / tick;
        }
    }
    return out;
}

// The process's CPU seconds with those of its children: the ended ones it waited for, and those
// still running (a child that ends between two readings moves from the second sum to the first
// with its whole time, so a difference of readings counts each child's time between them).
double cpu_seconds_with_children() {
    double total = 0.0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        total += usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                 usage.ru_stime.tv_usec / 1e6;
    }
    for (const auto& [pid, seconds] : live_children_cpu())
        total += seconds;
    return total;
}

// The threads the process has now.
int thread_count() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    return 0;
}

// The resident memory and the threads of the process, sampled every 100 ms until stopped: the
// peaks, and every thread id seen (the kernel hands them out in increasing order, so a thread
// started per call shows as a new id).
class ProcessSampler {
public:
    ProcessSampler() : thread_([this] { run(); }) {}
    ~ProcessSampler() { stop(); }
    void stop() {
        if (!thread_.joinable())
            return;
        {
            std::lock_guard held(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    double peak_rss_mib() const { return peak_rss_; }
    int peak_threads() const { return peak_threads_; }
    std::size_t thread_ids_seen() const { return seen_.size(); }

private:
    void run() {
        std::unique_lock held(mutex_);
        while (!stopping_) {
            peak_rss_ = std::max(peak_rss_, resident_mib());
            peak_threads_ = std::max(peak_threads_, thread_count());
            for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
                seen_.insert(entry.path().filename().string());
            changed_.wait_for(held, 100ms, [this] { return stopping_; });
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    double peak_rss_ = 0.0;
    int peak_threads_ = 0;
    std::set<std::string> seen_;
    std::thread thread_;
};

// The value without the members that differ from run to run: durations and ages ("..._ms") and
// frame sequence numbers.
void drop_run_figures(json::Value& value) {
    if (value.is_array()) {
        for (json::Value& element : value)
            drop_run_figures(element);
        return;
    }
    if (!value.is_object())
        return;
    for (auto at = value.begin(); at != value.end();) {
        if (at.key().ends_with("_ms") || at.key() == "sequence") {
            at = value.erase(at);
        } else {
            drop_run_figures(at.value());
            ++at;
        }
    }
}

// What an idle run leaves that does not differ from run to run: its events, and its status less
// the uptime, the tick count, the workers' timings and every duration, age and sequence number.
json::Value idle_record(const json::Value& events, json::Value status) {
    for (const char* key : {"uptime_seconds", "tick_count", "perception"})
        status.erase(key);
    json::Value record{{"events", events}, {"status", std::move(status)}};
    drop_run_figures(record);
    return record;
}

void BM_IdleEngine(benchmark::State& state) {
    static std::map<std::int64_t, json::Value> records;  // by arg, across the repetitions
    const bool helper = state.range(0) != 0;
    adb::testing::reset_input_coordinator();
    SimulatedDevice device;
    if (!device.ok()) {
        state.SkipWithError("no scenario folder");
        return;
    }
    if (helper)
        ::unsetenv("CORVANE_OCR_HELPER");
    else
        ::setenv("CORVANE_OCR_HELPER", "off", 1);
    const double rss_before = resident_mib();
    const int threads_before = thread_count();
    adb::CaptureFallbackMap fallback;
    double cpu_per_wall = 0.0;
    double cpu_with_children_per_wall = 0.0;
    double rss_running = 0.0;
    int threads_running = 0;
    json::Value record;
    for (auto _ : state) {
        json::Value events = json::Value::array();
        BenchEngine engine(device, fallback, {}, false, nullptr, &events);
        // The first seconds load templates and settle the workers; measure after them.
        std::this_thread::sleep_for(3s);
        const double cpu0 = cpu_seconds();
        const double all0 = cpu_seconds_with_children();
        const auto wall0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(10s);
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        cpu_per_wall = (cpu_seconds() - cpu0) / wall;
        cpu_with_children_per_wall = (cpu_seconds_with_children() - all0) / wall;
        rss_running = resident_mib();
        threads_running = thread_count();
        record = idle_record(events, engine::engine_status(engine.engine));
        state.SetIterationTime(wall);
    }
    ::unsetenv("CORVANE_OCR_HELPER");
    records[state.range(0)] = record;
    if (const char* folder = std::getenv("CORVANE_BENCH_OUTPUT")) {
        std::filesystem::create_directories(folder);
        std::ofstream(std::filesystem::path(folder) /
                      ("idle_engine_ocr_helper_" + std::to_string(state.range(0)) + ".json"))
            << record.dump(2) << "\n";
    }
    const auto other = records.find(helper ? 0 : 1);
    if (other != records.end())
        state.counters["same_record"] = other->second == record ? 1.0 : 0.0;
    state.counters["cpu_s_per_wall_s"] = cpu_per_wall;
    state.counters["with_children_cpu_s_per_wall_s"] = cpu_with_children_per_wall;
    state.counters["threads_before"] = threads_before;
    state.counters["threads_running"] = threads_running;
    state.counters["rss_mib"] = rss_running;
    state.counters["rss_before_mib"] = rss_before;
    state.counters["rss_ratio"] = rss_before > 0 ? rss_running / rss_before : 0.0;
    if (helper)
        state.SetLabel("vs BM_IdleEngine/ocr_helper:0/iterations:1/manual_time");
    adb::testing::reset_input_coordinator();
}
BENCHMARK(BM_IdleEngine)
    ->ArgName("ocr_helper")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1);

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

double worker_max_ms(const json::Value& perception, const char* worker) {
    if (!perception.is_object() || !perception.contains(worker) || !perception[worker].is_object())
        return 0.0;
    return perception[worker].value("max_ms", 0.0);
}

void BM_GemFramePath(benchmark::State& state) {
    adb::testing::reset_input_coordinator();
    SimulatedDevice device("gems");
    if (!device.ok()) {
        state.SkipWithError("no scenario folder");
        return;
    }
    const double rss_before = resident_mib();
    const int threads_before = thread_count();
    adb::CaptureFallbackMap fallback;
    std::vector<double> paths;
    json::Value perception;
    ProcessSampler sampler;
    double cpu_per_wall = 0.0;
    for (auto _ : state) {
        GemDeliveries gems;
        BenchEngine engine(device, fallback, {}, false, &gems);
        // The first frames load the templates and learn the gem's scale; measure after them.
        std::this_thread::sleep_for(5s);
        const common::MonoTime from = common::system_clock()->now_mono();
        const double cpu0 = cpu_seconds_with_children();
        const auto wall0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(60s);
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        cpu_per_wall = (cpu_seconds_with_children() - cpu0) / wall;
        paths = gems.frame_path_ms(from);
        if (auto summary = engine.engine.perception->lock())
            perception = **summary;
        state.SetIterationTime(percentile(paths, 0.5) / 1000.0);
    }
    sampler.stop();
    if (paths.empty()) {
        state.SkipWithError("no frame got both results");
        return;
    }
    state.counters["frames"] = static_cast<double>(paths.size());
    state.counters["p50_ms"] = percentile(paths, 0.5);
    state.counters["max_ms"] = percentile(paths, 1.0);
    state.counters["over_300ms"] = static_cast<double>(
        std::count_if(paths.begin(), paths.end(), [](double ms) { return ms > 300.0; }));
    state.counters["static_job_max_ms"] = worker_max_ms(perception, "static_gem");
    state.counters["moving_job_max_ms"] = worker_max_ms(perception, "moving_gem");
    state.counters["capture_job_max_ms"] = worker_max_ms(perception, "capture");
    state.counters["rss_before_mib"] = rss_before;
    state.counters["rss_peak_above_mib"] = sampler.peak_rss_mib() - rss_before;
    state.counters["threads_before"] = threads_before;
    state.counters["threads_peak"] = sampler.peak_threads();
    state.counters["thread_ids_seen"] = static_cast<double>(sampler.thread_ids_seen());
    state.counters["pool_size"] = static_cast<double>(common::work_pool_size());
    state.counters["cpu_s_per_wall_s"] = cpu_per_wall;
    state.SetLabel("vs BM_OneCaptureOfGems/real_time");
    adb::testing::reset_input_coordinator();
}
BENCHMARK(BM_GemFramePath)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
