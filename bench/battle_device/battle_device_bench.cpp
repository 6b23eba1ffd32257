// nuke_fleet in the whole engine (engine thread, main loop, capture thread, six recognition
// workers) on fake adb's simulated device at 1080 x 2400, with the real OCR reading the wave line.
//
// BM_NukeFleetCaptureToTap: each iteration starts a new run at wave 3, lets the tracker confirm
// wave 2494 of tier 14 with the Nuke ready, then shows wave 2495, the fleet. Its time is the span
// from the first capture of the wave-2495 screen (the start of the first screencap call that
// answered with it) to the start of the Nuke tap, both from the device's journal. The reference is
// the wave worker's own OCR time of the same run, the counter "ocr_ms" (the mean of its last job's
// duration at each tap); "tap_per_ocr" is their ratio. Figures only: a fleet is confirmed by two
// readings of the wave line, and the engine reads it at most once a second.

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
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
#include "automations/battle/nuke_fleet.hpp"
#include "automations/input_port.hpp"
#include "automations/registry_table.hpp"
#include "capture_frames.hpp"
#include "common/clock.hpp"
#include "db/database.hpp"
#include "db/settings.hpp"
#include "engine/capture/capture_link.hpp"
#include "engine/lifecycle.hpp"
#include "engine/registry.hpp"
#include "engine/runtime/engine_thread.hpp"
#include "ocr_helper/ocr_client.hpp"
#include "resources/resource_paths.hpp"
#include "resources/yaml_view.hpp"
#include "state.hpp"
#include "support/run_screens.hpp"
#include "support/screen_templates.hpp"
#include "support/wave_lines.hpp"
#include "test_paths.hpp"

namespace {

using namespace corvane;
using namespace std::chrono_literals;

constexpr int width = 1080;
constexpr int height = 2400;
// The constructor's screen list and tap rule, the switch to the fleet and the journal search must
// all agree on this name.
constexpr const char* fleet_screen = "wave_2495";

// Every event is discarded and reported as delivered, so the engine never sees an emit failure
// here.
class DroppingSink final : public engine::EngineEventSink {
public:
    common::Result<void> emit(std::string_view, const json::Value&) override { return {}; }
};

// The registry's other entries: disabled, doing nothing.
class IdleAutomation final : public automations::Automation {
public:
    // The id is copied into the object because id() and description() hand out views of it, which
    // stay valid only while the automation lives.
    explicit IdleAutomation(std::string id) : id_(std::move(id)) {}
    std::string_view id() const override { return id_; }
    std::string_view description() const override { return id_; }
    bool enabled() const override { return false; }
    void set_enabled(bool) override {}
    json::Value settings_schema() override { return json::Value::array(); }
    void apply_settings(const json::Value&) override {}
    automations::StepEvent tick(const automations::StepContext&) override { return std::nullopt; }
    void reset() override {}
    json::Value status_snapshot() override { return json::Value::object(); }

private:
    std::string id_;
};

// One device call from the journal. Calls keep the file's order, and a screen that is not a string
// is stored as empty, so it can never match the fleet screen.
struct JournalCall {
    std::string action;
    std::string screen;
    std::int64_t start_ns = 0;
};

// The battle screens in a scenario folder, the templates the engine reads and a database, for as
// long as the benchmark runs.
class Battle {
public:
    // Sets up everything in one pass. An early return leaves database null, which is how ok()
    // tells the benchmark that setup failed.
    Battle() {
        // mkdtemp replaces the XXXXXX in place, so the path has to be a writable string.
        std::string dir_template =
            (std::filesystem::temp_directory_path() / "corvane-battle-bench-XXXXXX").string();
        if (mkdtemp(dir_template.data()) == nullptr)
            return;
        dir_ = dir_template;
        const std::filesystem::path templates = dir_ / "templates";
        std::filesystem::create_directories(templates);
        // These settings are process-wide, so they are made here, before the benchmark builds and
        // starts its engine.
        resources::process_resources().template_dir.set(templates);
        resources::process_resources().ocr_runtime_dir.set(CORVANE_BUILT_OCR_DIR);
        ocr_helper::set_ocr_helper_exe(CORVANE_EXECUTABLE);
        cv::imwrite((templates / "stats.png").string(), test::stats_template());
        cv::imwrite((templates / "missions_menu_closed.png").string(),
                    test::template_texture("missions_menu_closed.png"));
        test::write_run_screen_templates(templates);

        nlohmann::json screens = nlohmann::json::object();
        nlohmann::json taps = nlohmann::json::array();
        // Drawing a ready screen also records the Nuke's bounds in nuke_, so this loop must run
        // before the tap rule below reads them. The spent screen is drawn without the button and
        // leaves the bounds as they were.
        for (const auto& [name, wave, ready] :
             {std::tuple{"wave_3", 3, true}, std::tuple{"wave_2494", 2494, true},
              std::tuple{"wave_2495", 2495, true}, std::tuple{"wave_2495_spent", 2495, false}}) {
            write_screen(name, draw(wave, ready));
            screens[name] = {{"png", std::string(name) + ".png"},
                             {"raw", std::string(name) + ".raw.gz"}};
        }
        // The only tap rule: a tap within the Nuke's bounds on the fleet screen leads to the same
        // wave without the button.
        taps.push_back({{"on", fleet_screen},
                        {"rect", {nuke_.x, nuke_.y, nuke_.width, nuke_.height}},
                        {"to", "wave_2495_spent"}});
        nlohmann::json scenario = {{"rules", nlohmann::json::array()},
                                   {"device",
                                    {{"start", "wave_3"},
                                     {"foreground", "com.TechTreeGames.TheTower"},
                                     {"app", {{"package", "com.TechTreeGames.TheTower"}}},
                                     {"screens", screens},
                                     {"taps", taps}}}};
        scenario_ = dir_ / "scenario.json";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before anything is pointed at it.
        std::ofstream(scenario_) << scenario.dump();
        setenv("FAKE_ADB_SCENARIO", scenario_.c_str(), 1);
        adb::set_adb_path(CORVANE_FAKE_ADB);

        // Opened last, so a non-null database also means that the folder, screens and scenario
        // steps above have run.
        auto opened = db::open_database(dir_ / "vantor.db", common::system_clock());
        if (!opened)
            return;
        database = *opened;
        (void)db::set_setting(*database, "adb_device", json::Value("SIM123"));
        (void)db::set_setting(*database, "detector_backend", json::Value("legacy"));
        (void)db::set_setting(*database, "poll_interval", json::Value(0.1));
    }
    // The path is empty when mkdtemp failed, and then there is nothing to remove. The engine has
    // to be gone by now, since its database and screens live in this folder.
    ~Battle() {
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
    }
    bool ok() const { return database != nullptr; }

    void show(const std::string& screen) {
        const auto files = fake_adb::ScenarioFiles::beside(scenario_);
        // Held until the function returns, so that loading, changing and saving the state is one
        // step for every holder of this lock. Taken after the load, it could let a change made in
        // between be overwritten.
        const fake_adb::StateLock lock(files);
        auto state = fake_adb::load_state(files);
        state["device"]["screen"] = screen;
        fake_adb::save_state(files, state);
    }

    // Reads the whole file again on each call, so an index into an earlier result still names the
    // same call as long as the journal only grows.
    std::vector<JournalCall> journal() const {
        std::vector<JournalCall> calls;
        std::ifstream file(scenario_.string() + ".journal");
        std::string line;
        while (std::getline(file, line)) {
            // With exceptions off, a line that does not parse, such as one still being written,
            // becomes a discarded value, fails is_object() and is skipped.
            const auto entry = nlohmann::json::parse(line, nullptr, false);
            if (!entry.is_object() || !entry.contains("device") || !entry.contains("start_ns"))
                continue;
            const auto& device = entry["device"];
            calls.push_back(
                {device.value("action", ""),
                 device["screen"].is_string() ? device["screen"].get<std::string>() : "",
                 entry["start_ns"].get<std::int64_t>()});
        }
        return calls;
    }

    std::shared_ptr<db::Database> database;

private:
    // Draws one battle screen. With ready set it also updates nuke_; the button goes to the same
    // place each time, so the last ready screen's bounds fit them all.
    cv::Mat draw(std::int64_t wave, bool ready) {
        test::ScreenFrame screen(width, height);
        test::paste_hud(screen);
        test::paste_menu_button(screen, false);
        if (ready)
            nuke_ = test::paste_ringed(screen, "nuke.png", 480, 1940, test::ring_green);
        // The HUD marker's top edge, as the scene probe reports it.
        const double marker_y = (height * 0.30 - 20) / height;
        test::paste_wave_lines(screen.colour(), wave, 14, marker_y, width - 120);
        return screen.colour().clone();
    }

    void write_screen(const std::string& name, const cv::Mat& bgr) {
        // Each screen is stored twice with the same pixels. imencode expects blue first, so the
        // PNG starts from BGRA, while the raw frame below is laid out as RGBA.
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
        // Copying from datastart to dataend needs rows without gaps, which a matrix newly
        // allocated by cvtColor has: 1080 * 2400 * 4 = 10,368,000 bytes.
        spec.pixels = std::vector<std::uint8_t>(rgba.datastart, rgba.dataend);
        std::ofstream(dir_ / (name + ".raw.gz"), std::ios::binary) << test::raw_frame(spec);
    }

    std::filesystem::path dir_;
    std::filesystem::path scenario_;
    common::Bounds nuke_;
};

// Builds the engine without starting it. It runs on the real system clock, because the benchmark
// measures real elapsed time.
engine::AutomationEngine battle_engine(Battle& battle, adb::CaptureFallbackMap& fallback,
                                       const std::shared_ptr<automations::InputPort>& port) {
    engine::runtime::EngineThreadParts parts;
    parts.capture_link = std::make_shared<engine::capture::DeviceCaptureLink>(
        adb::RawCaptureContext{fallback, *common::system_clock(), &adb::default_device});
    engine::EngineServices services{
        .app = std::make_shared<DroppingSink>(),
        .db = battle.database,
        .clock = common::system_clock(),
        .thread_body = engine::runtime::engine_thread_body(std::move(parts)),
    };
    auto config = resources::YamlValue::parse("nuke_fleet:\n  enabled: true\n");
    return engine::build_engine(
        std::move(services), *config, [&](const engine::RegistryParts& parts) {
            // This parts is the registry's and hides the thread parts above, which have been moved
            // from by now. The list keeps the table's ids and order, with the real automation only
            // in the Nuke's place.
            engine::AutomationList list;
            for (const auto& entry : automations::registry_table) {
                if (entry.id == automations::nuke_fleet_id)
                    list.push_back(automations::new_nuke_fleet(
                        parts.db, parts.wave_tracker, parts.config, common::system_clock(), port));
                else
                    list.push_back(std::make_unique<IdleAutomation>(std::string(entry.id)));
            }
            return list;
        });
}

// Polls `ready` every 20 ms for up to a minute.
template <class Ready>
bool wait_until(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < until) {
        if (ready())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    // One last check, so a condition that came true during the final sleep still counts.
    return ready();
}

// A failed read and a missing key both give nullopt, which differs from a stored JSON null.
// Waiting for null therefore cannot succeed on an unreadable setting.
std::optional<json::Value> stored_wave(db::Database& database) {
    auto value = db::get_setting(database, automations::nuke_fleet_wave_key);
    return value ? *value : std::nullopt;
}

void BM_NukeFleetCaptureToTap(benchmark::State& state) {
    // The coordinator is shared by the process, so it is reset here and again at the end to keep
    // state from passing between benchmarks.
    adb::testing::reset_input_coordinator();
    Battle battle;
    if (!battle.ok()) {
        state.SkipWithError("no scenario folder");
        return;
    }
    // A fleet fired earlier: the first run at wave 3 clears it.
    (void)db::set_setting(*battle.database, automations::nuke_fleet_wave_key, json::Value(9995));
    adb::CaptureFallbackMap fallback;
    auto port = std::make_shared<automations::CoordinatorInputPort>(adb::input_coordinator());
    auto engine = std::make_unique<engine::AutomationEngine>(battle_engine(battle, fallback, port));
    const auto waves = engine->wave_tracker;
    // Both fields are compared under one lock, so they belong to the same moment; the lock is
    // released on return.
    const auto confirmed = [&](std::int64_t wave) {
        auto tracker = waves->lock_ignoring_poison();
        return tracker->scheduled_wave == wave && tracker->wave == wave;
    };
    engine::start_engine(*engine);
    double ocr_ms_sum = 0.0;
    double tap_ms_sum = 0.0;
    std::size_t taps = 0;
    for (auto _ : state) {
        battle.show("wave_3");
        // The stored wave turning null shows that the new run was noticed. It replaces 9995 in the
        // first iteration and the previous iteration's 2495 later, so the wait for 2495 below
        // cannot pass on an old value.
        if (!wait_until([&] { return stored_wave(*battle.database) == json::Value(nullptr); })) {
            state.SkipWithError("the new run was not seen");
            break;
        }
        battle.show("wave_2494");
        if (!wait_until([&] { return confirmed(2494); })) {
            state.SkipWithError("wave 2494 was not confirmed");
            break;
        }
        // Counted before the fleet is shown: counted afterwards, it could skip the first capture.
        // Entries before this index include the captures and taps of earlier iterations.
        const std::size_t before = battle.journal().size();
        battle.show(fleet_screen);
        if (!wait_until([&] { return stored_wave(*battle.database) == json::Value(2495); })) {
            state.SkipWithError("no Nuke tap at the fleet");
            break;
        }
        const std::vector<JournalCall> calls = battle.journal();
        std::optional<std::int64_t> captured;
        std::optional<std::int64_t> tapped;
        for (std::size_t i = before; i < calls.size(); ++i) {
            // Only the first matching capture and the first tap are kept. The prefix test accepts
            // a screencap action with anything after it, while the tap must match exactly.
            if (!captured && calls[i].action.starts_with("screencap") &&
                calls[i].screen == fleet_screen)
                captured = calls[i].start_ns;
            if (!tapped && calls[i].action == "tap")
                tapped = calls[i].start_ns;
        }
        if (!captured || !tapped) {
            state.SkipWithError("the capture or the tap is missing from the journal");
            break;
        }
        // Nanoseconds to milliseconds: a span of 1,850,000,000 ns gives 1850 ms, passed on below
        // as 1.85 s, since SetIterationTime takes seconds. The waits for waves 3 and 2494 stay out
        // of the result.
        const double tap_ms = static_cast<double>(*tapped - *captured) / 1e6;
        state.SetIterationTime(tap_ms / 1000.0);
        tap_ms_sum += tap_ms;
        // A tracker without an OCR time adds 0 but the tap still counts, which pulls the mean
        // down.
        ocr_ms_sum += static_cast<double>(waves->lock_ignoring_poison()->ocr_ms.value_or(0));
        ++taps;
    }
    // Failures above break out of the loop instead of returning, so the engine is stopped and
    // destroyed on those paths too, before battle removes its folder.
    engine::stop_engine(*engine);
    engine.reset();
    // With no completed tap there is no mean to report, and the division would be by zero.
    if (taps > 0) {
        state.counters["ocr_ms"] = ocr_ms_sum / static_cast<double>(taps);
        // The ratio of the sums, not the mean of the ratios: taps of 1800 and 2200 ms with OCR
        // times of 400 and 600 ms give 4000 / 1000 = 4.
        state.counters["tap_per_ocr"] = ocr_ms_sum > 0 ? tap_ms_sum / ocr_ms_sum : 0.0;
    }
    adb::testing::reset_input_coordinator();
}
// The count is fixed at five because each iteration plays through a whole run in real time; left
// open, the library would choose it from the measured time alone, which leaves out the waits.
BENCHMARK(BM_NukeFleetCaptureToTap)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace
