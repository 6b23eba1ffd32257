// The game controls on a drawn 1080 x 2400 frame through an in-memory link (the screenshot is the
// frame's PNG, inputs go nowhere): BM_NukeControl, the whole run-screen path of `nuke` on the
// battle with the nuke and Demon Mode ready (detector build, battle stats, missions reader,
// observer), against BM_CaptureAndDecode, the screenshot's
// decode and grey conversion alone (the absolute time is set against the 2 s age limit); and
// BM_ClaimGemsControl, `claim_gems` with its two registry templates and three configured static
// gems, against BM_FiveRef1080Matches, five find_template_ref1080 calls on the same frame.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "game_controls/control_execution.hpp"
#include "game_controls/control_link.hpp"
#include "game_controls/run_screen_templates.hpp"
#include "resources/resource_paths.hpp"
#include "support/moving_frames.hpp"
#include "support/run_screens.hpp"
#include "support/screen_templates.hpp"
#include "support/test_frames.hpp"
#include "vision/template_match.hpp"

namespace {

using namespace corvane;

const cv::Size gem_size{120, 60};
const char* const gem_files[] = {"claim_gems_home.png", "gem_static_1.png", "gem_a.png",
                                 "gem_b.png", "gem_c.png"};

// The templates folder and config.yaml of the process, written once and removed at exit.
struct Resources {
    Resources() {
        std::string name =
            (std::filesystem::temp_directory_path() / "corvane-controls-XXXXXX").string();
        if (mkdtemp(name.data()) == nullptr)
            return;
        root = name;
        const auto folder = root / "templates";
        std::filesystem::create_directories(folder);
        resources::process_resources().template_dir.set(folder);
        test::write_run_screen_templates(folder);
        cv::imwrite((folder / "stats.png").string(), test::stats_template());
        cv::imwrite((folder / "missions_menu_closed.png").string(),
                    test::template_texture("missions_menu_closed.png"));
        for (const char* file : gem_files)
            cv::imwrite((folder / file).string(), test::template_texture(file, gem_size));
        const auto config = root / "config.yaml";
        std::ofstream(config) << "static_gem:\n  templates:\n"
                                 "    - path: templates/gem_a.png\n"
                                 "    - path: templates/gem_b.png\n"
                                 "    - path: templates/gem_c.png\n      label: gem c\n";
        resources::process_resources().config_path.set(config);
    }
    ~Resources() {
        if (!root.empty())
            std::filesystem::remove_all(root);
    }
    std::filesystem::path root;
};

void resources_ready() {
    static const Resources made;
    (void)made;
}

std::string png_of(const cv::Mat& image) {
    std::vector<std::uint8_t> bytes;
    cv::imencode(".png", image, bytes);
    return std::string(bytes.begin(), bytes.end());
}

class MemoryLink final : public game_controls::GameControlLink {
public:
    explicit MemoryLink(std::string png) : png_(std::move(png)) {}
    std::uint64_t current_input_epoch() override { return 1; }
    common::Result<std::string> capture_png(std::string_view) override { return png_; }
    json::Value execute_gesture(std::string_view, std::uint64_t, const adb::InputAction&,
                                bool) override {
        return json::Value{{"ok", true}, {"error", nullptr}};
    }
    json::Value adb_tap(std::string_view, std::int32_t, std::int32_t, bool) override {
        return json::Value{{"ok", true}, {"error", nullptr}};
    }
    common::MonoTime now() override { return clock_->now_mono(); }

private:
    std::string png_;
    std::shared_ptr<common::Clock> clock_ = common::system_clock();
};

const std::string& battle_png() {
    static const std::string png = [] {
        resources_ready();
        test::ScreenFrame frame(1080, 2400);
        test::paste_hud(frame);
        test::paste_menu_button(frame, false);
        test::paste_ringed(frame, "nuke.png", 880, 2000, test::ring_green);
        test::paste_ringed(frame, "demon_ready_native.png", 80, 2000, test::ring_pink);
        return png_of(frame.colour());
    }();
    return png;
}

// One configured gem drawn; the registry's two templates and the other gems are not there.
const std::string& gems_png() {
    static const std::string png = [] {
        resources_ready();
        test::ScreenFrame frame(1080, 2400, 33);
        frame.paste(test::template_texture("gem_b.png", gem_size), 1080, 500, 1200);
        return png_of(frame.colour());
    }();
    return png;
}

void BM_CaptureAndDecode(benchmark::State& state) {
    MemoryLink link(battle_png());
    for (auto _ : state) {
        const auto png = link.capture_png("");
        const cv::Mat bytes(1, static_cast<int>(png->size()), CV_8UC1,
                            const_cast<char*>(png->data()));
        cv::Mat colour = cv::imdecode(bytes, cv::IMREAD_COLOR);
        cv::Mat grey;
        cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
        benchmark::DoNotOptimize(grey.data);
    }
}
BENCHMARK(BM_CaptureAndDecode)->Unit(benchmark::kMillisecond);

void BM_NukeControl(benchmark::State& state) {
    MemoryLink link(battle_png());
    game_controls::run_screen_templates().reset_for_tests();
    // The first run sweeps every template's scales and may pass the age limit; the steady state
    // is measured.
    (void)game_controls::execute_game_control_body("nuke", "", false, link);
    const auto first = game_controls::execute_game_control_body("nuke", "", false, link);
    if (first["ok"] != true) {
        state.SkipWithError(("the nuke was not found: " + first.dump()).c_str());
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(game_controls::execute_game_control_body("nuke", "", false, link));
    state.SetLabel("vs BM_CaptureAndDecode");
}
BENCHMARK(BM_NukeControl)->Unit(benchmark::kMillisecond);

void BM_FiveRef1080Matches(benchmark::State& state) {
    resources_ready();
    const std::vector<char> bytes(gems_png().begin(), gems_png().end());
    const cv::Mat grey = cv::imdecode(bytes, cv::IMREAD_GRAYSCALE);
    std::vector<cv::Mat> templates;
    for (const char* file : gem_files)
        templates.push_back(test::template_texture(file, gem_size));
    for (auto _ : state) {
        for (const auto& templ : templates)
            benchmark::DoNotOptimize(vision::find_template_ref1080(grey, templ, 0.8));
    }
}
BENCHMARK(BM_FiveRef1080Matches)->Unit(benchmark::kMillisecond);

void BM_ClaimGemsControl(benchmark::State& state) {
    MemoryLink link(gems_png());
    const auto first = game_controls::execute_game_control_body("claim_gems", "", false, link);
    if (first["template"] != "gem_b") {
        state.SkipWithError("the configured gem was not found");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(
            game_controls::execute_game_control_body("claim_gems", "", false, link));
    state.SetLabel("vs BM_FiveRef1080Matches");
}
BENCHMARK(BM_ClaimGemsControl)->Unit(benchmark::kMillisecond);

}  // namespace
