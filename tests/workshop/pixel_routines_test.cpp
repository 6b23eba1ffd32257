// The workshop pixel tests over drawn frames.

#include "workshop/pixel_routines.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace corvane::workshop {
namespace {

const cv::Scalar button_blue(220, 120, 40);

TEST(CountColouredPixels, MaximumAndSpreadLimits) {
    const cv::Vec3b pixels[] = {{45, 45, 101}, {60, 60, 116},   {45, 45, 100},
                                {60, 60, 115}, {120, 120, 120}, {101, 45, 45}};
    cv::Mat row(1, 6, CV_8UC3);
    for (int i = 0; i < 6; ++i)
        row.at<cv::Vec3b>(0, i) = pixels[i];
    EXPECT_EQ(count_coloured_pixels(row, 0).value(), 3);  // the first two and the last
    EXPECT_FALSE(count_coloured_pixels(row, 1));          // no such row
}

TEST(FindColouredRowRuns, RunsOfQualifyingRows) {
    cv::Mat frame(40, 1080, CV_8UC3, cv::Scalar(30, 30, 30));
    frame.rowRange(10, 20).setTo(cv::Scalar(40, 90, 200));
    frame.rowRange(25, 31).setTo(cv::Scalar(40, 90, 200));
    // 756 coloured pixels are not above 0.7 x 1080; 757 are.
    frame.row(33).colRange(0, 756).setTo(cv::Scalar(40, 90, 200));
    frame.row(35).colRange(0, 757).setTo(cv::Scalar(40, 90, 200));
    using Runs = std::vector<std::pair<int, int>>;
    EXPECT_EQ(find_coloured_row_runs(frame, 1080, 0, 40), (Runs{{10, 19}, {25, 30}, {35, 35}}));
    EXPECT_EQ(find_coloured_row_runs(frame, 1080, 12, 28), (Runs{{12, 19}, {25, 27}}));
    EXPECT_EQ(find_coloured_row_runs(frame, 1080, 30, 50), (Runs{{30, 30}, {35, 35}}));
}

// A 120 x 60 button at (10, 10) of a 200 x 100 frame: rows 20 to 59 and columns 20 to 119 are
// examined, 4,000 pixels.
struct Button {
    cv::Mat frame = cv::Mat(100, 200, CV_8UC3, cv::Scalar(20, 20, 20));
    common::Bounds rect{10, 10, 120, 60};
    Button() { cv::rectangle(frame, cv::Rect(10, 10, 120, 60), button_blue, cv::FILLED); }
    // `count` examined pixels of the given colour, along row 30 from column 20.
    Button& with(int count, cv::Scalar colour) {
        frame.row(30 + next_row_).colRange(20, 20 + count).setTo(colour);
        ++next_row_;
        return *this;
    }
    int next_row_ = 0;
};

TEST(ReadButtonState, ColourShares) {
    const cv::Scalar white(255, 255, 255);
    const cv::Scalar grey(120, 120, 120);
    struct Case {
        const char* name;
        Button button;
        std::optional<bool> state;
    };
    Case cases[] = {
        {"blue with 1 % white", Button().with(40, white), true},
        {"blue with 0.5 % white", Button().with(20, white), std::nullopt},
        {"blue with 1 % grey", Button().with(40, grey), false},
        {"blue with 0.75 % grey", Button().with(30, grey), std::nullopt},
        {"plain blue", Button(), std::nullopt},
    };
    for (auto& c : cases)
        EXPECT_EQ(read_button_state(c.button.frame, c.button.rect).value(), c.state) << c.name;

    Button half;
    half.frame(cv::Rect(70, 10, 60, 60)).setTo(cv::Scalar(20, 20, 20));
    half.with(40, white);
    EXPECT_EQ(read_button_state(half.frame, half.rect).value(), std::nullopt);
}

TEST(ReadButtonState, ExaminedRangeAndFrameEdges) {
    // 10 rows high: the margin is 2, rows 2 to 7 are examined (600 pixels; 6 grey make 1 %).
    cv::Mat frame(30, 200, CV_8UC3, cv::Scalar(20, 20, 20));
    const common::Bounds rect{10, 10, 120, 10};
    cv::rectangle(frame, cv::Rect(10, 10, 120, 10), button_blue, cv::FILLED);
    frame.row(14).colRange(30, 36).setTo(cv::Scalar(120, 120, 120));
    EXPECT_EQ(read_button_state(frame, rect).value(), false);
    for (int row : {10, 11, 18, 19})
        frame.row(row).colRange(10, 130).setTo(cv::Scalar(255, 255, 255));
    EXPECT_EQ(read_button_state(frame, rect).value(), false);
    frame.row(12).colRange(30, 36).setTo(cv::Scalar(255, 255, 255));  // an examined row
    EXPECT_EQ(read_button_state(frame, rect).value(), true);

    EXPECT_EQ(read_button_state(frame, {10, 10, 4, 10}).value(), std::nullopt);  // no columns
    EXPECT_EQ(read_button_state(frame, {10, 10, 40, 4}).value(), std::nullopt);  // no rows
    EXPECT_FALSE(read_button_state(frame, {150, 10, 120, 10}));                  // beyond the frame
}

}  // namespace
}  // namespace corvane::workshop
