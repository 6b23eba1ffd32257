/*
 * Checks how a rectangle of a frame is prepared for OCR and how the answer is turned back into
 * words. ocr_rect_text crops, scales and thresholds the rectangle, hands it to the OCR function
 * and maps the boxes back; ocr_rect_line joins the words into one string. FakeOcr takes the place
 * of the engine, so the image it receives can be inspected and its answer chosen.
 */
#include "vision/region_ocr.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace corvane::vision {
namespace {

// Records the images it is given and answers with canned text.
struct FakeOcr {
    std::vector<cv::Mat> images;
    std::vector<std::string> modes;
    common::Result<std::string> answer = std::string();

    OcrFunction function() {
        // The lambda holds this, so the FakeOcr must outlive the function it returns.
        return [this](const cv::Mat& image, std::string_view psm) -> common::Result<std::string> {
            // Copying a cv::Mat shares its pixels; the clone keeps the recorded image independent
            // of what the caller does with its buffer.
            images.push_back(image.clone());
            modes.emplace_back(psm);
            return answer;
        };
    }
};

std::string tsv_row(int level, int left, int top, int width, int height, std::string conf,
                    std::string text) {
    return std::to_string(level) + "\t1\t1\t1\t1\t1\t" + std::to_string(left) + "\t" +
           std::to_string(top) + "\t" + std::to_string(width) + "\t" + std::to_string(height) +
           "\t" + conf + "\t" + text;
}

// The background 40 and the patch of 200 lie on either side of the threshold of 130.
cv::Mat grey_frame() {
    cv::Mat frame(400, 300, CV_8UC1, cv::Scalar(40));
    frame(cv::Rect(10, 10, 50, 16)).setTo(200);
    return frame;
}

TEST(OcrRectText, ScaleFollowsTheRectangleHeightAndTheImageIsThresholdedInverted) {
    // A height of 16 is scaled by 4 and 32 by 2, both reaching 64; 100 is already taller and stays
    // as it is.
    for (const auto& [height, expected_height] : {std::pair{16, 64}, {32, 64}, {100, 100}}) {
        FakeOcr ocr;
        const cv::Mat frame = grey_frame();
        auto words = ocr_rect_text(frame, {10, 10, 50, height}, "7", ocr.function());
        ASSERT_EQ(ocr.images.size(), 1u);
        EXPECT_EQ(ocr.images[0].rows, expected_height) << height;
        EXPECT_EQ(ocr.modes[0], "7");
        EXPECT_EQ(words, std::nullopt);  // empty OCR text: no result
    }
    // Pixels above 130 become 0 (dark text), the others 255.
    FakeOcr ocr;
    const cv::Mat frame = grey_frame();
    ocr_rect_text(frame, {10, 10, 100, 100}, "7", ocr.function());
    ASSERT_EQ(ocr.images.size(), 1u);
    // at() takes row, then column. With no scaling, (5, 5) is frame pixel (15, 15) inside the
    // bright patch, and (50, 80) lies on the background.
    EXPECT_EQ(ocr.images[0].at<std::uint8_t>(5, 5), 0);
    EXPECT_EQ(ocr.images[0].at<std::uint8_t>(50, 80), 255);
    cv::Mat expected;
    cv::threshold(frame(cv::Rect(10, 10, 100, 100)), expected, 130, 255, cv::THRESH_BINARY_INV);
    EXPECT_EQ(cv::countNonZero(expected != ocr.images[0]), 0);
}

TEST(OcrRectText, WordsAtConfidence70InRectanglePixelsWithEitherLineEnd) {
    const std::vector<std::string> rows = {
        "level\tpage_num\tblock_num\tpar_num\tline_num\tword_"
        "num\tleft\ttop\twidth\theight\tconf\ttext",
        tsv_row(5, 45, 8, 40, 30, "96", "12"), tsv_row(5, 90, 8, 40, 30, "69.9", "zz"),
        tsv_row(5, 130, 8, 40, 30, "70", "/50")};
    for (const char* line_end : {"\n", "\r\n"}) {
        FakeOcr ocr;
        ocr.answer = std::string();
        for (const auto& row : rows)
            ocr.answer.value() += row + line_end;
        const cv::Mat frame = grey_frame();
        auto words = ocr_rect_text(frame, {0, 0, 200, 32}, "11", ocr.function());  // scale 2
        ASSERT_TRUE(words);
        // Height 32 gives scale 2, so left 45 becomes 22.5 and rounds to 23, and 130 becomes 65.
        // The row at 69.9 is dropped, and the line below joins the rest without a space.
        const std::vector<OcrWord> expected = {{"12", 23, 4, 20, 15}, {"/50", 65, 4, 20, 15}};
        EXPECT_EQ(*words, expected) << (line_end[0] == '\r' ? "CR LF" : "LF");
        EXPECT_EQ(ocr_rect_line(frame, {0, 0, 200, 32}, ocr.function()), "12/50");
    }
}

TEST(OcrRectText, NoResultWithoutACallOrAfterAFailedCall) {
    const cv::Mat frame = grey_frame();
    FakeOcr ocr;
    // The frame is 300 wide and 400 high: 290 + 20 and 390 + 20 pass its edges. A rectangle that
    // sticks out is refused, not clipped, and so is one of zero width.
    for (const common::Bounds& outside :
         {common::Bounds{290, 0, 20, 20}, common::Bounds{-1, 0, 20, 20},
          common::Bounds{0, 390, 20, 20}, common::Bounds{0, 0, 0, 20}}) {
        EXPECT_EQ(ocr_rect_text(frame, outside, "7", ocr.function()), std::nullopt);
    }
    EXPECT_TRUE(ocr.images.empty());

    ocr.answer = common::fail("Command timed out after 2.0s");
    EXPECT_EQ(ocr_rect_text(frame, {0, 0, 20, 20}, "7", ocr.function()), std::nullopt);
    EXPECT_EQ(ocr_rect_line(frame, {0, 0, 20, 20}, ocr.function()), std::nullopt);

    // Text without any accepted row: an empty list, and an empty line.
    ocr.answer = std::string("level\tpage_num\n");
    // An empty list means that OCR answered without an accepted word; nullopt means that there was
    // no usable answer.
    EXPECT_EQ(ocr_rect_text(frame, {0, 0, 20, 20}, "7", ocr.function()), std::vector<OcrWord>{});
    EXPECT_EQ(ocr_rect_line(frame, {0, 0, 20, 20}, ocr.function()), "");
}

}  // namespace
}  // namespace corvane::vision
