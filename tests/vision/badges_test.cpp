#include "vision/badges.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace corvane::vision {
namespace {

using common::Bounds;

const cv::Scalar kBackground(90, 90, 90);
const cv::Scalar kRed(40, 40, 220);   // BGR
const cv::Scalar kBlue(170, 60, 40);  // strict blue only (B > 150, not > 180)
const cv::Scalar kWhite(255, 255, 255);

// A 40 x 40 icon at (x, y) on a grey frame, with a badge of `colour` at its top-right corner and a
// white glyph of `glyph` x `glyph` pixels inside the badge.
cv::Mat frame_with_badge(int x, int y, const cv::Scalar& colour, int glyph, int badge_x) {
    cv::Mat frame(200, 300, CV_8UC3, kBackground);
    cv::rectangle(frame, cv::Rect(x, y, 40, 40), cv::Scalar(120, 110, 100), -1);
    cv::circle(frame, cv::Point(badge_x, y), 8, colour, -1, cv::LINE_8);
    if (glyph > 0) {
        cv::rectangle(frame, cv::Rect(badge_x - glyph / 2, y - glyph / 2, glyph, glyph), kWhite,
                      -1);
    }
    return frame;
}

TEST(BadgeInBox, FindsRoundBadgesWithASmallWhiteGlyph) {
    struct Case {
        const char* name;
        int x;
        cv::Scalar colour;
        int glyph;
        int badge_x;
        bool badge;
    } cases[] = {
        {"red with glyph", 100, kRed, 3, 140, true},
        {"red at the frame's left edge", 0, kRed, 3, 9, true},
        {"strict blue", 100, kBlue, 3, 140, true},
        {"no glyph", 100, kRed, 0, 140, false},
        {"glyph of half the badge or more", 100, kRed, 13, 140, false},
        {"blob too far from the target", 100, kRed, 3, 175, false},
    };
    for (const auto& c : cases) {
        const cv::Mat frame = frame_with_badge(c.x, 80, c.colour, c.glyph, c.badge_x);
        EXPECT_EQ(badge_in_box(frame, Bounds{c.x, 80, 40, 40}), c.badge) << c.name;
    }
}

TEST(BadgeInBox, EmptyBoxOrGreyFrameIsNoBadge) {
    const cv::Mat frame = frame_with_badge(100, 80, kRed, 3, 140);
    EXPECT_FALSE(badge_in_box(frame, Bounds{400, 80, 40, 40}));
    cv::Mat grey;
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    EXPECT_FALSE(badge_in_box(grey, Bounds{100, 80, 40, 40}));
}

TEST(ScanColourBadge, NonStrictBlobMustNotFillTheBox) {
    const Bounds target{100, 100, 24, 24};
    const Bounds box{50, 50, 20, 20};
    cv::Mat full(200, 200, CV_8UC3, kBackground);
    full(cv::Rect(50, 50, 20, 20)).setTo(kRed);
    EXPECT_FALSE(scan_colour_badge(full, target, box, false));

    cv::Mat round(200, 200, CV_8UC3, kBackground);
    cv::circle(round, cv::Point(60, 60), 6, kRed, -1, cv::LINE_8);
    EXPECT_TRUE(scan_colour_badge(round, target, box, false));

    // Blue must be brighter when not strict.
    cv::Mat blue(200, 200, CV_8UC3, kBackground);
    cv::circle(blue, cv::Point(60, 60), 6, kBlue, -1, cv::LINE_8);
    EXPECT_FALSE(scan_colour_badge(blue, target, box, false));
}

TEST(BadgeNearPoint, RedCountAloneIsEnough) {
    // The whole search box is badge red: no round blob, but the count answers.
    const Bounds rect{96, 96, 48, 48};  // box (90, 90) to (112, 112)
    cv::Mat frame(200, 200, CV_8UC3, kBackground);
    frame(cv::Rect(90, 90, 22, 22)).setTo(cv::Scalar(50, 50, 200));
    EXPECT_FALSE(scan_colour_badge(frame, rect, Bounds{90, 90, 22, 22}, false));
    EXPECT_TRUE(badge_near_point(frame, rect));

    const cv::Mat plain(200, 200, CV_8UC3, kBackground);
    EXPECT_FALSE(badge_near_point(plain, rect));
    EXPECT_FALSE(badge_near_point(plain, Bounds{500, 500, 48, 48}));
}

}  // namespace
}  // namespace corvane::vision
