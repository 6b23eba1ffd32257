// The store's texts drawn with OpenCV and read by the real Tesseract through the OCR helper.

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "daily_gems/store_text.hpp"
#include "support/real_ocr.hpp"
#include "test_paths.hpp"

namespace corvane::daily_gems {
namespace {

// Dark text about 64 pixels high on a light crop, as the store shows its countdowns.
cv::Mat drawn(const std::string& text, int width) {
    cv::Mat image(100, width, CV_8UC1, cv::Scalar(235));
    cv::putText(image, text, {16, 76}, cv::FONT_HERSHEY_DUPLEX, 2.0, cv::Scalar(20), 3);
    return image;
}

TEST(StoreRealOcr, CountdownAndGemAmount) {
    test::use_built_ocr_helper(CORVANE_EXECUTABLE, CORVANE_BUILT_OCR_DIR);
    EXPECT_EQ(
        read_store_countdown(drawn("23h 59m", 420), daily_countdown_cap, test::run_ocr_patiently),
        86'340u);
    EXPECT_EQ(read_gem_amount(drawn("x50", 220), test::run_ocr_patiently), 50);
}

}  // namespace
}  // namespace corvane::daily_gems
