// The ring test over small BGR images: the strips' geometry, the two colour rules at their edges,
// and pixels beyond the frame.

#include "game_controls/ring_test.hpp"

#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace corvane::game_controls {
namespace {

const cv::Vec3b kGreen{60, 220, 60};

// A black frame with `count` green pixels in the top strip of the box (100, 100, 120, 120) and the
// other three strips all green.
cv::Mat with_top_count(int count) {
    cv::Mat frame(400, 400, CV_8UC3, cv::Scalar(0, 0, 0));
    // The other strips: bottom rows 208-221, left and right columns 98-111 and 208-221.
    cv::rectangle(frame, cv::Rect(124, 208, 72, 14), cv::Scalar(60, 220, 60), cv::FILLED);
    cv::rectangle(frame, cv::Rect(98, 124, 14, 72), cv::Scalar(60, 220, 60), cv::FILLED);
    cv::rectangle(frame, cv::Rect(208, 124, 14, 72), cv::Scalar(60, 220, 60), cv::FILLED);
    // The top strip: rows 98-111, columns 124-195.
    for (int i = 0; i < count; ++i)
        frame.at<cv::Vec3b>(98 + i / 72, 124 + i % 72) = kGreen;
    return frame;
}

TEST(RingColourTest, AStripPassesAtAFifthOfItsArea) {
    const common::Bounds box{100, 100, 120, 120};
    EXPECT_TRUE(ring_colour_test(with_top_count(1008), box, green_rule));
    EXPECT_TRUE(ring_colour_test(with_top_count(202), box, green_rule));
    EXPECT_FALSE(ring_colour_test(with_top_count(201), box, green_rule));
    // A green pixel just outside the strip's columns does not count.
    cv::Mat beside = with_top_count(201);
    beside.at<cv::Vec3b>(98, 196) = kGreen;
    beside.at<cv::Vec3b>(97, 124) = kGreen;
    EXPECT_FALSE(ring_colour_test(beside, box, green_rule));
}

TEST(RingColourTest, ALowBoxHasTheSmallestBands) {
    // A box 20 high: m = 2, t = 1, so its top strip is rows 99-102 by columns 124-195.
    cv::Mat frame(300, 300, CV_8UC3, cv::Scalar(60, 220, 60));
    cv::rectangle(frame, cv::Rect(124, 99, 72, 4), cv::Scalar(0, 0, 0), cv::FILLED);
    EXPECT_FALSE(ring_colour_test(frame, common::Bounds{100, 100, 120, 20}, green_rule));
    cv::rectangle(frame, cv::Rect(124, 99, 72, 4), cv::Scalar(60, 220, 60), cv::FILLED);
    cv::rectangle(frame, cv::Rect(124, 98, 72, 1), cv::Scalar(0, 0, 0), cv::FILLED);
    EXPECT_TRUE(ring_colour_test(frame, common::Bounds{100, 100, 120, 20}, green_rule));
}

TEST(RingColourTest, TheColourRulesAtTheirEdges) {
    struct Case {
        cv::Vec3b bgr;
        RingRule rule;
        bool meets;
    };
    const std::vector<Case> cases = {
        {{139, 181, 0}, green_rule, true},   {{140, 181, 0}, green_rule, false},
        {{0, 180, 0}, green_rule, false},    {{111, 0, 181}, pink_rule, true},
        {{110, 0, 181}, pink_rule, false},   {{111, 150, 181}, pink_rule, true},
        {{111, 151, 181}, pink_rule, false}, {{111, 0, 180}, pink_rule, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bgr));
        EXPECT_EQ(c.rule(c.bgr[0], c.bgr[1], c.bgr[2]), c.meets);
        const cv::Mat frame(200, 200, CV_8UC3, cv::Scalar(c.bgr[0], c.bgr[1], c.bgr[2]));
        EXPECT_EQ(ring_colour_test(frame, common::Bounds{40, 40, 120, 120}, c.rule), c.meets);
    }
}

TEST(RingColourTest, PixelsBeyondTheFrameFailButCount) {
    const cv::Mat green(400, 400, CV_8UC3, cv::Scalar(60, 220, 60));
    // The left strip spans x - 2 to x + 12: 3 of its 14 columns in the frame at x = -9, 2 at -10.
    EXPECT_TRUE(ring_colour_test(green, common::Bounds{-9, 100, 120, 120}, green_rule));
    EXPECT_FALSE(ring_colour_test(green, common::Bounds{-10, 100, 120, 120}, green_rule));
    // Every strip of a 1 x 1 box is empty, so it passes even on black.
    const cv::Mat black(50, 50, CV_8UC3, cv::Scalar(0, 0, 0));
    EXPECT_TRUE(ring_colour_test(black, common::Bounds{10, 10, 1, 1}, green_rule));
    EXPECT_FALSE(ring_colour_test(black, common::Bounds{10, 10, 24, 24}, green_rule));
}

}  // namespace
}  // namespace corvane::game_controls
