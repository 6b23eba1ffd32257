// Whether the battle-stats control shows, on frames of other widths scaled to 1080.

#include "detector/battle_stats.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "detector/detector_fixtures.hpp"
#include "support/test_frames.hpp"

namespace corvane::detector {
namespace {

using resources::YamlValue;

TEST(BattleStatsVisible, FoundInAFrameOfAnyWidthScaledTo1080) {
    test::set_stats_template(true);
    const GemDetector detector = build_detector(YamlValue());
    ASSERT_FALSE(detector.battle_stats_templates.empty());
    const cv::Mat stats = test::load_fixture("stats.png");
    ASSERT_FALSE(stats.empty());

    EXPECT_FALSE(battle_stats_visible(detector, cv::Mat()));
    // A 720-wide frame holds the template at 720 / 1080 of its size.
    cv::Mat frame = test::noise_frame(720, 1280, 3, 0, 60);
    EXPECT_FALSE(battle_stats_visible(detector, frame));
    test::paste(frame, test::resized(stats, 720.0 / 1080.0), 500, 300);
    EXPECT_TRUE(battle_stats_visible(detector, frame));
    // A frame whose scaled height rounds below one pixel is still read.
    EXPECT_FALSE(battle_stats_visible(detector, test::noise_frame(4000, 1, 5)));
    EXPECT_FALSE(battle_stats_visible(GemDetector{}, frame));
}

}  // namespace
}  // namespace corvane::detector
