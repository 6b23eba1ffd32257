#include "model/model_input.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace corvane::model {
namespace {

constexpr std::size_t plane_size = std::size_t(model_input_width) * model_input_height;

float tensor_at(const ModelInput& input, int channel, int row, int column) {
    return input.pixel_values[channel * plane_size + std::size_t(row) * model_input_width + column];
}

PackedImage grey_image(int width, int height, std::vector<std::uint8_t> samples, int channels) {
    PackedImage image{width, height, channels, {}};
    for (std::uint8_t sample : samples) {
        image.bytes.insert(image.bytes.end(), channels, sample);
    }
    return image;
}

TEST(TriangleWeights, TwoToOneWindowsMatchTheHandComputedWeights) {
    const TrianglePass pass = triangle_weights(4, 2);
    ASSERT_EQ(pass.first, (std::vector<int>{0, 1}));
    ASSERT_EQ(pass.length, (std::vector<int>{3, 3}));
    const auto* w = pass.weights.data();
    EXPECT_EQ(std::vector<std::int32_t>(w, w + 3),
              (std::vector<std::int32_t>{1797559, 1797559, 599186}));
    w += pass.window_capacity;
    EXPECT_EQ(std::vector<std::int32_t>(w, w + 3),
              (std::vector<std::int32_t>{599186, 1797559, 1797559}));
}

struct ResizeCase {
    std::string name;
    int width, height;
    std::vector<std::uint8_t> source;
    int new_width, new_height;
    std::vector<std::uint8_t> expected;
};

TEST(ResizeTriangle, MatchesHandComputedSamplesOnEveryChannel) {
    const std::vector<ResizeCase> cases = {
        {"four to two", 4, 1, {0, 100, 200, 255}, 2, 1, {71, 209}},
        {"five to three", 5, 1, {10, 50, 90, 130, 250}, 3, 1, {27, 90, 199}},
        {"two to four (upscale)", 2, 1, {0, 102}, 4, 1, {0, 26, 77, 102}},
        // The vertical pass first would give 2: the horizontal pass rounds each row first.
        {"horizontal pass first", 2, 2, {0, 0, 1, 3}, 1, 1, {1}},
    };
    for (const ResizeCase& c : cases) {
        for (int channels : {1, 3}) {
            SCOPED_TRACE(c.name + ", channels " + std::to_string(channels));
            const PackedImage out = resize_triangle(
                grey_image(c.width, c.height, c.source, channels), c.new_width, c.new_height);
            ASSERT_EQ(out.width, c.new_width);
            ASSERT_EQ(out.height, c.new_height);
            EXPECT_EQ(out.bytes, grey_image(c.new_width, c.new_height, c.expected, channels).bytes);
        }
    }
}

TEST(ResizeTriangle, RefusesImagesWithoutPixels) {
    EXPECT_TRUE(resize_triangle(PackedImage{0, 0, 3, {}}, 4, 4).bytes.empty());
    EXPECT_TRUE(resize_triangle(grey_image(2, 1, {1, 2}, 1), 0, 1).bytes.empty());
}

TEST(PrepareModelInput, TallFrameFillsTheLeftColumnsAndLeavesTheRestBlack) {
    const cv::Mat white(2400, 1080, CV_8UC3, cv::Scalar(255, 255, 255));
    auto input = prepare_model_input(white);
    ASSERT_TRUE(input.has_value()) << input.error();
    EXPECT_DOUBLE_EQ(input->scale, 1024.0 / 2400.0);
    ASSERT_EQ(input->pixel_values.size(), model_input_values);
    for (int channel = 0; channel < 3; ++channel) {
        for (int row = 0; row < model_input_height; row += 73) {
            for (int column = 0; column < model_input_width; ++column) {
                ASSERT_EQ(tensor_at(*input, channel, row, column), column <= 460 ? 1.0f : 0.0f)
                    << "channel " << channel << " row " << row << " column " << column;
            }
        }
    }
}

TEST(PrepareModelInput, WideFrameFillsTheTopRowsOnly) {
    const cv::Mat white(1080, 2400, CV_8UC3, cv::Scalar(255, 255, 255));
    auto input = prepare_model_input(white);
    ASSERT_TRUE(input.has_value()) << input.error();
    for (int row = 0; row < model_input_height; ++row) {
        ASSERT_EQ(tensor_at(*input, 1, row, 300), row < 230 ? 1.0f : 0.0f) << "row " << row;
    }
}

TEST(PrepareModelInput, FrameOfTheInputSizeIsCopiedUnchangedInRgbOrder) {
    cv::Mat frame(model_input_height, model_input_width, CV_8UC3);
    cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(256));
    auto input = prepare_model_input(frame);
    ASSERT_TRUE(input.has_value()) << input.error();
    EXPECT_EQ(input->scale, 1.0);
    for (int row = 0; row < model_input_height; row += 31) {
        for (int column = 0; column < model_input_width; column += 7) {
            const cv::Vec3b bgr = frame.at<cv::Vec3b>(row, column);
            for (int channel = 0; channel < 3; ++channel) {
                ASSERT_EQ(tensor_at(*input, channel, row, column),
                          static_cast<float>(bgr[2 - channel]) / 255.0f);
            }
        }
    }
}

TEST(PrepareModelInput, HalfSizeFrameIsScaledByTwoToFillTheCanvas) {
    const cv::Mat frame(512, 256, CV_8UC3, cv::Scalar(10, 77, 200));
    auto input = prepare_model_input(frame);
    ASSERT_TRUE(input.has_value()) << input.error();
    EXPECT_EQ(input->scale, 2.0);
    for (std::size_t i = 0; i < plane_size; i += 997) {
        ASSERT_EQ(input->pixel_values[i], 200.0f / 255.0f);
        ASSERT_EQ(input->pixel_values[plane_size + i], 77.0f / 255.0f);
        ASSERT_EQ(input->pixel_values[2 * plane_size + i], 10.0f / 255.0f);
    }
    EXPECT_EQ(tensor_at(*input, 0, model_input_height - 1, model_input_width - 1), 200.0f / 255.0f);
}

TEST(PrepareModelInput, AlphaIsDroppedAndStridedFramesAreReadByTheirRows) {
    cv::Mat bgr(300, 200, CV_8UC3);
    cv::randu(bgr, cv::Scalar::all(0), cv::Scalar::all(256));
    cv::Mat bgra;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    bgra.forEach<cv::Vec4b>([](cv::Vec4b& pixel, const int*) { pixel[3] = 17; });
    cv::Mat larger(400, 260, CV_8UC3, cv::Scalar(1, 2, 3));
    bgr.copyTo(larger(cv::Rect(30, 50, 200, 300)));
    const cv::Mat strided = larger(cv::Rect(30, 50, 200, 300));
    ASSERT_FALSE(strided.isContinuous());

    auto from_bgr = prepare_model_input(bgr);
    auto from_bgra = prepare_model_input(bgra);
    auto from_strided = prepare_model_input(strided);
    ASSERT_TRUE(from_bgr && from_bgra && from_strided);
    EXPECT_EQ(from_bgr->pixel_values, from_bgra->pixel_values);
    EXPECT_EQ(from_bgr->pixel_values, from_strided->pixel_values);
}

TEST(PrepareModelInput, UnsupportedFramesGiveTheirErrorText) {
    struct Case {
        cv::Mat frame;
        std::string error;
    };
    const std::vector<Case> cases = {
        {cv::Mat(), "empty frame"},
        {cv::Mat(0, 10, CV_8UC3), "empty frame"},
        {cv::Mat(20, 10, CV_8UC1, cv::Scalar(9)), "unsupported frame with 1 channels"},
        {cv::Mat(20, 10, CV_8UC2, cv::Scalar(9)), "unsupported frame with 2 channels"},
        {cv::Mat(20, 10, CV_16UC3, cv::Scalar::all(9)), "unsupported frame with 16-bit samples"},
    };
    for (const Case& c : cases) {
        auto input = prepare_model_input(c.frame);
        ASSERT_FALSE(input.has_value()) << c.error;
        EXPECT_EQ(input.error(), c.error);
    }
}

}  // namespace
}  // namespace corvane::model
