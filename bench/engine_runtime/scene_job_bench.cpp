// The scene worker's whole job (HUD check, probe, evaluation, snapshot) on a 1080 x 2400 battle
// frame and on a store page, each against the light missions read alone on the same frame: the
// probe's cost beyond the one reader every scene job runs.

#include <memory>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include "bench_screens.hpp"
#include "engine/runtime/scene_body.hpp"
#include "missions/missions_reader.hpp"
#include "resources/yaml_view.hpp"
#include "support/moving_frames.hpp"
#include "support/screen_templates.hpp"
#include "support/test_frames.hpp"

namespace {

using namespace corvane;
using namespace std::chrono_literals;

// The battle frame with the HUD and the closed side-menu button, as the game shows a run.
cv::Mat battle_page() {
    cv::Mat frame = test::battle_frame();
    // Templates are sized for a 720-wide screen, so this 1080-wide frame needs them 1080 / 720 =
    // 1.5 times larger: 64 x 40 becomes 96 x 60.
    const cv::Mat button = test::resized(test::template_texture("missions_menu_closed.png"), 1.5);
    cv::Mat button_bgr;
    // The template is single-channel, and the copy into the frame needs the frame's three
    // channels.
    cv::cvtColor(button, button_bgr, cv::COLOR_GRAY2BGR);
    button_bgr.copyTo(frame(cv::Rect(950, 40, button_bgr.cols, button_bgr.rows)));
    return frame;
}

// The colour image shares its pixels with the caller's picture, while the grey one is converted
// anew on each call. scene_job therefore times that conversion in every iteration; light_read does
// it once, before its loop.
std::shared_ptr<const automations::Frame> frame_of(const cv::Mat& colour,
                                                   common::MonoTime captured_at) {
    auto frame = std::make_shared<automations::Frame>();
    frame->device = "emulator-5554";
    frame->package = "com.example.game";
    frame->device_generation = 1;
    frame->settings_generation = 1;
    frame->colour = colour;
    cv::cvtColor(colour, frame->grey, cv::COLOR_BGR2GRAY);
    frame->captured_at = captured_at;
    // Settles the detections as an empty answer before the frame is handed out.
    frame->model_detections.give(std::nullopt);
    return frame;
}

void scene_job(benchmark::State& state, const cv::Mat& picture) {
    bench::write_templates();
    auto clock = std::make_shared<common::FakeClock>();
    engine::runtime::SceneWorkerParts parts;
    auto doc = resources::YamlValue::parse("moving_gem:\n  enabled: true\n");
    parts.detector = detector::build_detector(*doc);
    parts.clock = clock;
    engine::runtime::SceneWorkerBody body(std::move(parts));
    for (auto _ : state) {
        // The body holds this same clock, so each job gets a frame of age zero, stamped 500 ms
        // after the one before.
        clock->advance(500ms);
        const engine::runtime::Observation seen =
            body(engine::runtime::SceneJob{frame_of(picture, clock->now_mono()), true});
        benchmark::DoNotOptimize(seen.snapshot.observed_scene);
    }
}

void light_read(benchmark::State& state, const cv::Mat& picture) {
    bench::write_templates();
    // The reader takes only the two images, so a default capture time is enough.
    const auto frame = frame_of(picture, {});
    for (auto _ : state) {
        auto read = missions::read_missions_entry(frame->colour, frame->grey);
        benchmark::DoNotOptimize(read);
    }
}

void BM_SceneJobBattle(benchmark::State& state) {
    // The library may call this function several times to settle the iteration count; the static
    // picture is drawn only once.
    static const cv::Mat battle = battle_page();
    scene_job(state, battle);
    state.SetLabel("vs BM_LightReadBattle");
}
BENCHMARK(BM_SceneJobBattle)->Unit(benchmark::kMillisecond);

void BM_LightReadBattle(benchmark::State& state) {
    static const cv::Mat battle = battle_page();
    light_read(state, battle);
}
BENCHMARK(BM_LightReadBattle)->Unit(benchmark::kMillisecond);

void BM_SceneJobStorePage(benchmark::State& state) {
    // Drawn before scene_job writes the template files, which works because the textures are
    // generated in memory.
    static const cv::Mat store = bench::store_page();
    scene_job(state, store);
    state.SetLabel("vs BM_LightReadStorePage");
}
BENCHMARK(BM_SceneJobStorePage)->Unit(benchmark::kMillisecond);

// No missions button is pasted on this page, unlike the battle frame.
void BM_LightReadStorePage(benchmark::State& state) {
    static const cv::Mat store = bench::store_page();
    light_read(state, store);
}
BENCHMARK(BM_LightReadStorePage)->Unit(benchmark::kMillisecond);

}  // namespace
