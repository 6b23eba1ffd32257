/*
 * Runs generated networks through detector sessions to pin the path from frame to detections:
 * channel order, resizing, score, label and the box mapped back to frame pixels. The sessions are
 * opened on a shared test runtime and mostly fed frames of 1080 by 2400. The failure tests cover
 * outputs of the wrong shape or type, unusable frames and a folder without a network.
 */
#include "model/detector_session.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "model/test_runtime.hpp"
#include "support/model_folders.hpp"

namespace corvane::model {
namespace {

const std::vector<std::string> two_labels = {"moving_gem", "claim_button"};
const std::vector<std::string> colour_labels = {"red", "green", "blue"};

// Throws instead of using the ASSERT macros, which need a function returning void; the exception
// then fails the calling test and carries the creation error as its text.
DetectorSession open_session(const std::string& model, std::vector<std::string> labels,
                             int threads = 1) {
    const OrtRuntime* runtime = testing::shared_test_runtime();
    if (runtime == nullptr) {
        throw std::runtime_error("no runtime");
    }
    auto session =
        create_detector_session(*runtime, test::generated_model_dir(model), threads, labels);
    if (!session) {
        throw std::runtime_error(session.error());
    }
    return std::move(*session);
}

cv::Mat black_frame() {
    return cv::Mat(2400, 1080, CV_8UC3, cv::Scalar::all(0));
}

float sigmoid(float value) {
    return 1.0f / (1.0f + std::exp(-value));
}

TEST(DetectorThreads, HalfTheProcessorsBetweenOneAndFour) {
    // Halving rounds down, so 7 gives 3, and the result is held between 1 and 4. A count of 0 is
    // treated like an unknown one and gives 2, not the lower limit of 1.
    const std::vector<std::pair<std::optional<unsigned>, int>> cases = {
        {1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}, {7, 3}, {8, 4}, {64, 4}, {std::nullopt, 2},
        {0, 2}};
    for (const auto& [processors, threads] : cases) {
        EXPECT_EQ(detector_threads(processors), threads)
            << (processors ? std::to_string(*processors) : "unknown") << " processors";
    }
}

TEST(RunDetectorModel, AllNegativeLogitsGiveNoDetections) {
    const DetectorSession session = open_session("all_negative", two_labels);
    auto detections = run_detector_model(session, black_frame());
    ASSERT_TRUE(detections.has_value()) << detections.error();
    EXPECT_TRUE(detections->empty());
}

TEST(RunDetectorModel, ChannelMeansSeeTheFrameInRgbOrder) {
    const DetectorSession session = open_session("channel_means", colour_labels, 2);
    // Blue is the first value in OpenCV's BGR layout. The four-channel frame has alpha 0, so equal
    // scores for both frames show that alpha does not darken the colour.
    const cv::Mat blue_bgr(2400, 1080, CV_8UC3, cv::Scalar(255, 0, 0));
    const cv::Mat blue_bgra(2400, 1080, CV_8UC4, cv::Scalar(255, 0, 0, 0));
    for (const cv::Mat* frame : {&blue_bgr, &blue_bgra}) {
        SCOPED_TRACE(frame->channels() == 3 ? "BGR" : "BGRA");
        auto detections = run_detector_model(session, *frame);
        ASSERT_TRUE(detections.has_value()) << detections.error();
        ASSERT_EQ(detections->size(), 3u);
        // Results come ordered by falling score. Red and green tie at 0.5 and keep the order of
        // their queries, so the indexes here are not those of colour_labels.
        const auto& blue = (*detections)[0];
        const auto& red = (*detections)[1];
        const auto& green = (*detections)[2];
        EXPECT_EQ(blue.label, "blue");
        // 461 of the 512 columns are blue: that is the blue channel's mean.
        EXPECT_NEAR(blue.score, sigmoid(461.0f / 512.0f), 1e-6);
        // The frame is scaled to 1024 rows, which makes it 1080 * 1024 / 2400 = 460.8, so 461
        // columns wide. 461 / 512 is about 0.9004, and its sigmoid about 0.7110.
        EXPECT_NEAR(blue.score, 0.7110, 1e-4);
        EXPECT_EQ(red.label, "red");
        // The red mean is 0 and sigmoid(0) is exactly 0.5, so a score of 0.5 must still count as a
        // detection.
        EXPECT_EQ(red.score, 0.5f);
        EXPECT_EQ(green.label, "green");
        EXPECT_EQ(green.score, 0.5f);
        // Query boxes (0.1, 0.1), (0.5, 0.5) and (0.8, 0.8), each 0.1 wide and high, at 1024 /
        // 2400.
        EXPECT_NEAR(red.x, 0.05 * 512 * 2400 / 1024, 1e-3);
        // The corner is the centre less half the side, 0.1 - 0.05 = 0.05. That is 51.2 of the 1024
        // input rows, and times 2400 / 1024 gives 120 frame pixels.
        EXPECT_NEAR(red.y, 0.05 * 1024 * 2400 / 1024, 1e-3);
        EXPECT_NEAR(green.x, 0.45 * 512 * 2400 / 1024, 1e-3);
        EXPECT_NEAR(blue.x, 0.75 * 512 * 2400 / 1024, 1e-3);
        EXPECT_NEAR(blue.y, 0.75 * 1024 * 2400 / 1024, 1e-3);
        EXPECT_NEAR(blue.w, 0.1 * 512 * 2400 / 1024, 1e-3);
        EXPECT_NEAR(blue.h, 0.1 * 1024 * 2400 / 1024, 1e-3);
    }
}

TEST(RunDetectorModel, ConstantBoxIsScaledBackToTheFrame) {
    const DetectorSession session = open_session("constant_box", two_labels);
    auto detections = run_detector_model(session, black_frame());
    ASSERT_TRUE(detections.has_value()) << detections.error();
    ASSERT_EQ(detections->size(), 1u);
    const RawDetection& gem = detections->front();
    EXPECT_EQ(gem.label, "moving_gem");
    EXPECT_FLOAT_EQ(gem.score, sigmoid(5.0f));
    EXPECT_NEAR(gem.x, 0.0, 1e-3);
    // In the 512 by 1024 input this box is 256 by 256 with its top at 384: 384 * 2400 / 1024 = 900
    // and 256 * 2400 / 1024 = 600.
    EXPECT_NEAR(gem.y, 900.0, 1e-3);
    EXPECT_NEAR(gem.w, 600.0, 1e-3);
    EXPECT_NEAR(gem.h, 600.0, 1e-3);
}

TEST(RunDetectorModel, OutputsThatDoNotFitGiveTheirErrorText) {
    struct Case {
        std::string model;
        std::vector<std::string> labels;
        std::string error;
    };
    // A box takes four values, so 300 queries need 1200 and 900 is an error.
    const std::vector<Case> cases = {
        {"five_classes", {"a", "b", "c", "d"}, "model has 5 classes, labels list 4"},
        {"all_negative", {}, "model has 2 classes, labels list 0"},
        {"short_boxes", two_labels, "pred_boxes has 900 values for 300 queries"},
        {"int64_logits", two_labels, "output logits is not a 32-bit float tensor"},
        {"scalar_logits", two_labels, "logits without a shape"},
    };
    for (const Case& c : cases) {
        // The session opens even for these pairs of network and labels; the mismatch is reported
        // when a frame is run.
        const DetectorSession session = open_session(c.model, c.labels);
        auto detections = run_detector_model(session, black_frame());
        ASSERT_FALSE(detections.has_value()) << c.model;
        EXPECT_EQ(detections.error(), c.error) << c.model;
    }
}

TEST(RunDetectorModel, MissingOutputGivesTheRuntimesText) {
    const DetectorSession session = open_session("boxes_output", two_labels);
    auto detections = run_detector_model(session, black_frame());
    ASSERT_FALSE(detections.has_value());
    EXPECT_NE(detections.error().find("pred_boxes"), std::string::npos) << detections.error();
}

TEST(RunDetectorModel, SessionServesTheNextFrameAfterEveryFailure) {
    const DetectorSession session = open_session("channel_means", colour_labels);
    const cv::Mat grey(2400, 1080, CV_8UC1, cv::Scalar(128));
    const cv::Mat colour(2400, 1080, CV_8UC3, cv::Scalar(0, 0, 255));
    // A one-channel frame and an empty one are both refused. The good frame after each must
    // succeed on the same session, so a failed run may leave nothing behind that spoils the next.
    for (const cv::Mat& bad : {grey, cv::Mat()}) {
        ASSERT_FALSE(run_detector_model(session, bad).has_value());
        auto detections = run_detector_model(session, colour);
        ASSERT_TRUE(detections.has_value()) << detections.error();
        ASSERT_FALSE(detections->empty());
        EXPECT_EQ(detections->front().label, "red");
    }
}

TEST(CreateDetectorSession, MissingNetworkGivesTheRuntimesText) {
    const OrtRuntime* runtime = testing::shared_test_runtime();
    ASSERT_NE(runtime, nullptr);
    test::TempDir empty;
    auto session = create_detector_session(*runtime, empty.path(), 1, two_labels);
    ASSERT_FALSE(session.has_value());
    EXPECT_NE(session.error().find("model.onnx"), std::string::npos) << session.error();
}

}  // namespace
}  // namespace corvane::model
