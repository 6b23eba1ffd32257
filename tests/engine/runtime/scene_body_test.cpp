// The scene worker's body: its context reset before evaluating, the battle-HUD check on its own
// detector copy, and the outcome it publishes.

#include "engine/runtime/scene_body.hpp"

#include <chrono>
#include <memory>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "engine/runtime/probe_readers.hpp"
#include "resources/yaml_view.hpp"
#include "support/moving_frames.hpp"
#include "support/templates_folder.hpp"
#include "support/test_frame.hpp"

namespace corvane::engine::runtime {
namespace {

using namespace std::chrono_literals;
using game_state::Scene;

// Runs a SceneWorkerBody built on a fake clock, canned readers and a HUD detector whose template
// is first written to the templates folder. The fixture shares its readers and clock with the body
// by pointer, so a test can set canned findings and look at recorded flags around the calls. One
// body is kept for all the jobs of a test, because its tracker has to carry confirmation from one
// frame to the next.
detector::GemDetector hud_detector() {
    cv::imwrite((test::templates_folder() / "stats.png").string(), test::stats_template());
    auto doc = resources::YamlValue::parse("moving_gem:\n  enabled: true\n");
    EXPECT_TRUE(doc.has_value());
    return detector::build_detector(*doc);
}

class SceneBodyTest : public ::testing::Test {
protected:
    SceneWorkerBody body() {
        SceneWorkerParts parts;
        parts.detector = hud_detector();
        parts.readers = test::recording_readers(readers);
        parts.clock = clock;
        return SceneWorkerBody(std::move(parts));
    }

    // Moves the clock 200 ms before stamping the frame, so successive jobs carry strictly later
    // capture times.
    SceneJob job(std::string device, const cv::Mat& picture = {}, bool battle_wanted = false) {
        clock->advance(200ms);
        test::TestFrameSpec spec;
        spec.device = std::move(device);
        spec.image = picture;
        spec.captured_at = clock->now_mono();
        spec.detections = automations::FrameDetections{};
        return SceneJob{test::make_test_frame(spec), battle_wanted};
    }

    std::shared_ptr<test::RecordingReaders> readers = std::make_shared<test::RecordingReaders>();
    std::shared_ptr<common::FakeClock> clock = std::make_shared<common::FakeClock>();
};

// The canned page stays the store throughout. Device-a needs two frames to go from
// confirming_scene to observed, and device-b starts at confirming_scene again, so the earlier
// confirmation did not carry over.
TEST_F(SceneBodyTest, ANewDeviceResetsTheTrackerBeforeItsFirstFrameIsEvaluated) {
    readers->canned.page = Scene::store;
    SceneWorkerBody scene = body();
    EXPECT_EQ(scene(job("device-a")).snapshot.reason, "confirming_scene");
    const Observation confirmed = scene(job("device-a"));
    EXPECT_EQ(confirmed.snapshot.reason, "observed");
    EXPECT_EQ(confirmed.snapshot.scene, Scene::store);
    const Observation other = scene(job("device-b"));
    EXPECT_EQ(other.snapshot.reason, "confirming_scene");
    EXPECT_EQ(other.snapshot.observed_scene, Scene::store);
}

TEST_F(SceneBodyTest, TheHudCheckOnTheFrameSetsTheBattleMarker) {
    readers->canned.light = missions::MissionsScreen{};
    readers->canned.light->menu = test::target_at(20, 20);
    SceneWorkerBody scene = body();
    const SceneJob battle = job("device-a", test::battle_frame(), true);
    const Observation seen = scene(battle);
    EXPECT_TRUE(seen.hud.found);
    EXPECT_NEAR(seen.hud.y, 0.30, 0.02);
    EXPECT_EQ(seen.frame, battle.frame);
    EXPECT_EQ(seen.snapshot.observed_scene, Scene::battle);
    ASSERT_TRUE(seen.snapshot.scene_evidence.has_value());
    EXPECT_EQ(seen.snapshot.scene_evidence->source, "battle_hud_marker");
    ASSERT_TRUE(readers->run_flags.has_value());
    // The pair holds the battle marker, then the in-battle flag.
    EXPECT_EQ(*readers->run_flags, std::make_pair(true, true));

    // Without the HUD the marker is not set and the observation says not found.
    const Observation plain = scene(job("device-a", test::battle_frame(1.0, false)));
    // This job also leaves battle_wanted at its default of false. The menu button is still canned,
    // so a menu without the marker names no scene.
    EXPECT_FALSE(plain.hud.found);
    EXPECT_EQ(plain.snapshot.observed_scene, Scene::unknown);
}

}  // namespace
}  // namespace corvane::engine::runtime
