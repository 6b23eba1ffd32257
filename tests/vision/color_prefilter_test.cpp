/*
 * Checks the filter that turns a BGR image into a grey one, in which pixels outside the wanted
 * colours become 0. A table of colours becomes an image with one column per case, and each output
 * pixel is compared with OpenCV's own grey conversion. Input that OpenCV cannot convert must come
 * back as an error and not as an exception.
 */
#include "vision/color_prefilter.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace corvane::vision {
namespace {

// One pixel given in HSV (OpenCV ranges), converted to BGR.
cv::Vec3b from_hsv(int h, int s, int v) {
    // OpenCV stores 8-bit hue in steps of two degrees, so magenta at 300 degrees is 150.
    cv::Mat hsv(1, 1, CV_8UC3, cv::Scalar(h, s, v));
    cv::Mat bgr;
    cv::cvtColor(hsv, bgr, cv::COLOR_HSV2BGR);
    return bgr.at<cv::Vec3b>(0, 0);
}

TEST(ColorPrefilter, KeepsMagentaAndBrightUnsaturatedPixels) {
    struct Case {
        const char* name;
        int h, s, v;
        bool kept;
    } cases[] = {
        {"magenta", 150, 255, 255, true},
        {"hue 135", 135, 200, 200, true},
        {"hue 175", 175, 200, 200, true},
        {"hue 134", 134, 200, 200, false},
        {"hue 176", 176, 200, 200, false},
        {"saturation 60 at value 150", 150, 60, 150, false},
        {"value 99", 150, 200, 99, false},
        {"near white", 30, 40, 230, true},
        {"saturation 66 bright green", 60, 66, 230, false},
        {"value 179 unsaturated", 30, 20, 179, false},
        {"saturated green", 60, 255, 255, false},
    };
    cv::Mat image(1, static_cast<int>(std::size(cases)), CV_8UC3);
    for (int i = 0; i < image.cols; ++i) {
        image.at<cv::Vec3b>(0, i) = from_hsv(cases[i].h, cases[i].s, cases[i].v);
    }
    // The HSV round trip moves values by a step; re-read what the filter will see.
    cv::Mat hsv;
    // The values read back here serve only the failure message; what must be kept comes from the
    // table.
    cv::cvtColor(image, hsv, cv::COLOR_BGR2HSV);
    cv::Mat grey;
    cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);

    const auto out = apply_color_prefilter(image);
    ASSERT_TRUE(out);
    // Must hold before the loop, because at<std::uint8_t> reads the memory as the type it is told,
    // without converting.
    ASSERT_EQ(out->type(), CV_8UC1);
    for (int i = 0; i < image.cols; ++i) {
        const auto px = hsv.at<cv::Vec3b>(0, i);
        const bool expected_kept = cases[i].kept;
        // A kept pixel has its own grey level and not a mask value of 255: full magenta gives
        // about 105.
        const std::uint8_t expected = expected_kept ? grey.at<std::uint8_t>(0, i) : 0;
        EXPECT_EQ(out->at<std::uint8_t>(0, i), expected)
            << cases[i].name << " (seen as " << int(px[0]) << "," << int(px[1]) << "," << int(px[2])
            << ")";
    }
}

TEST(ColorPrefilter, HandsBackTheOpenCvError) {
    EXPECT_FALSE(apply_color_prefilter(cv::Mat()));
    EXPECT_FALSE(apply_color_prefilter(cv::Mat(4, 4, CV_8UC1, cv::Scalar(3))));
    const auto error = apply_color_prefilter(cv::Mat());
    EXPECT_FALSE(error.error().empty());
}

}  // namespace
}  // namespace corvane::vision
