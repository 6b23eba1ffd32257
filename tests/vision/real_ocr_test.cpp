// Region OCR and run_ocr against the real Tesseract: through the built corvane as the helper, and
// through /usr/bin/tesseract as the command line.

#include <thread>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "ocr_helper/ocr_client.hpp"
#include "ocr_helper/ocr_runner.hpp"
#include "resources/resource_paths.hpp"
#include "support/env_guard.hpp"
#include "test_paths.hpp"
#include "vision/region_ocr.hpp"

namespace corvane::vision {
namespace {

class RealOcrEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        resources::process_resources().ocr_runtime_dir.set(CORVANE_BUILT_OCR_DIR);
        ocr_helper::set_ocr_helper_exe(CORVANE_EXECUTABLE);
    }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new RealOcrEnvironment);

cv::Mat rendered(const std::string& text) {
    cv::Mat image(100, 600, CV_8UC1, cv::Scalar(255));
    cv::putText(image, text, {20, 75}, cv::FONT_HERSHEY_SIMPLEX, 2.0, cv::Scalar(0), 4);
    return image;
}

// The production deadline is 2 s per request. A sanitizer build running the whole suite on a busy
// machine can miss it now and then, which says nothing about the words; such a run is repeated.
common::Result<std::string> run_ocr_patiently(const cv::Mat& image, std::string_view mode) {
    auto text = ocr_helper::run_ocr(image, mode);
    for (int attempt = 1;
         attempt < 4 && !text && text.error().find("timed out") != std::string::npos; ++attempt) {
        text = ocr_helper::run_ocr(image, mode);
    }
    return text;
}

std::vector<std::string> texts_of(const std::vector<OcrWord>& words) {
    std::vector<std::string> out;
    for (const auto& word : words)
        out.push_back(word.text);
    return out;
}

TEST(RealOcr, HelperAndCommandLineGiveTheSameWords) {
    test::EnvGuard env;
    env.unset("CORVANE_OCR_HELPER");
    env.unset("VANTOR_TESSERACT");
    std::vector<OcrWord> through_helper;
    std::thread([&] {
        // The helper path is what this test compares, so a sanitizer build on a busy machine gets
        // more time for the helper's start than the production greeting allows.
        ocr_helper::thread_ocr_client().greeting_timeout = std::chrono::seconds(60);
        auto text = run_ocr_patiently(rendered("WAVE 1234"), "7");
        ASSERT_TRUE(text) << text.error();
        EXPECT_TRUE(
            text->starts_with("level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft"));
        through_helper = ocr_tsv_words(*text, 1.0);
        const auto pid = ocr_helper::thread_ocr_client().helper_pid();
        ASSERT_TRUE(pid);
        // A different image is served by the same helper process.
        auto second = run_ocr_patiently(rendered("GEMS 50"), "7");
        ASSERT_TRUE(second) << second.error();
        EXPECT_NE(second->find("GEMS"), std::string::npos);
        EXPECT_EQ(ocr_helper::thread_ocr_client().helper_pid(), pid);
    }).join();
    EXPECT_EQ(texts_of(through_helper), (std::vector<std::string>{"WAVE", "1234"}));

    env.set("VANTOR_TESSERACT", "/usr/bin/tesseract");
    std::vector<OcrWord> through_cli;
    std::thread([&] {
        auto text = run_ocr_patiently(rendered("WAVE 1234"), "7");
        ASSERT_TRUE(text) << text.error();
        EXPECT_EQ(text->find('\r'), std::string::npos);
        through_cli = ocr_tsv_words(*text, 1.0);
    }).join();
    EXPECT_EQ(texts_of(through_cli), texts_of(through_helper));
}

TEST(RealOcr, RegionTextFindsLightWordsOnADarkBand) {
    test::EnvGuard env;
    env.unset("CORVANE_OCR_HELPER");
    env.unset("VANTOR_TESSERACT");
    cv::Mat frame(400, 700, CV_8UC1, cv::Scalar(30));
    cv::putText(frame, "WAVE 1234", {40, 230}, cv::FONT_HERSHEY_SIMPLEX, 1.0, cv::Scalar(235), 2);
    const common::Bounds band{20, 200, 400, 40};
    std::optional<std::vector<OcrWord>> words;
    std::thread([&] {
        ocr_helper::thread_ocr_client().greeting_timeout = std::chrono::seconds(60);
        // No words at all is what a missed deadline gives; see run_ocr_patiently.
        for (int attempt = 0; attempt < 4 && !words; ++attempt)
            words = ocr_rect_text(frame, band, "7");
    }).join();
    ASSERT_TRUE(words);
    std::string joined;
    for (const auto& word : *words) {
        joined += word.text;
        // Boxes are in rectangle pixels: inside the band's size.
        EXPECT_GE(word.left, 0);
        EXPECT_LE(word.left + word.width, band.width + 2);
        EXPECT_LE(word.top + word.height, band.height + 2);
    }
    EXPECT_NE(joined.find("WAVE"), std::string::npos) << joined;
    EXPECT_NE(joined.find("1234"), std::string::npos) << joined;
}

}  // namespace
}  // namespace corvane::vision
