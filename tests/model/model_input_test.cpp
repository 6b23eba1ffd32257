/*
 * Checks how a frame becomes the detector's float tensor, from single resize weights up to whole
 * frames. Small cases worked out by hand pin the integer filter and its rounding; larger ones pin
 * scale, placement, channel order and error texts. The last two tests send random frames of many
 * sizes through the vector kernels and through Pillow, and ask for equal values, not close ones.
 * The resized size they expect is rebuilt here from letterbox_scale, so its rounding must agree
 * with the code under test.
 */
#include "model/model_input.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "model/letterbox_kernels.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"

namespace corvane::model {
namespace {

constexpr std::size_t plane_size = std::size_t(model_input_width) * model_input_height;

// The tensor is planar, one whole plane per channel with its rows one after another. With planes
// of 512 x 1024, channel 1, row 2, column 3 is at 524288 + 1024 + 3. The index isn't checked, so
// callers must stay inside the canvas.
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

// Output 0 is centred at 1.0 in source pixels and the triangle reaches 2 to each side. Source
// centres 0.5, 1.5 and 2.5 lie 0.5, 0.5 and 1.5 away, which weighs them 0.75, 0.75 and 0.25, or
// 3/7, 3/7 and 1/7 once divided by their sum. The integers are these shares of 2^22, rounded.
TEST(TriangleWeights, TwoToOneWindowsMatchTheHandComputedWeights) {
    const TrianglePass pass = triangle_weights(4, 2);
    ASSERT_EQ(pass.first, (std::vector<int>{0, 1}));
    ASSERT_EQ(pass.length, (std::vector<int>{3, 3}));
    const auto* w = pass.weights.data();
    EXPECT_EQ(std::vector<std::int32_t>(w, w + 3),
              (std::vector<std::int32_t>{1797559, 1797559, 599186}));
    // Windows are stored window_capacity apart, whatever their own length, so length must not be
    // used to find the next one.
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

// From four to two, the first output is (3*0 + 3*100 + 200) / 7 = 71.4, stored as 71. When
// upscaling, the triangle still reaches one source pixel to each side: output 1 of two to four is
// centred at 0.75 and takes 0.75*0 + 0.25*102 = 25.5, which rounds up to 26.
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

// cv::Mat takes rows first, so this frame is 1080 wide and 2400 high. The height limits the scale,
// and 1080 * 1024 / 2400 = 460.8 rounds to 461 columns, hence the last white column 460. It is
// still exactly 1.0 because the resize doesn't mix the black into the edge.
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

// Here the width limits the scale: 1080 * 512 / 2400 gives 230.4, so rows 0 to 229 are white and
// the rest black.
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
                // OpenCV stores blue first and the tensor starts with red, so channel 0 is
                // compared with bgr[2]. The comparison is exact because at scale 1.0 no pixel is
                // blended with its neighbours.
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
    // 997 is odd and so shares no factor with the row width of 512: the 526 samples per plane
    // reach all 512 columns instead of repeating a few.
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
    // cvtColor sets alpha to 255. With 17 instead, using it as a blend factor or as a colour would
    // change the result.
    bgra.forEach<cv::Vec4b>([](cv::Vec4b& pixel, const int*) { pixel[3] = 17; });
    cv::Mat larger(400, 260, CV_8UC3, cv::Scalar(1, 2, 3));
    bgr.copyTo(larger(cv::Rect(30, 50, 200, 300)));
    const cv::Mat strided = larger(cv::Rect(30, 50, 200, 300));
    // The rows of the cut are 780 bytes apart but only 600 bytes long. Reading the pixels as one
    // block would run into the border colour after the first row.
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
    // The 16-bit frame has a valid count of 3 channels, so the sample depth needs a check of its
    // own. The texts are compared in full.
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

struct FrameSize {
    int width, height;
};

// The sizes the detector meets (phones upright and across, the input's own, a width already
// right) and awkward ones (upscaled, tiny, one pixel, a sliver each way).
const std::vector<FrameSize> compared_sizes = {
    {1080, 2400}, {720, 1280}, {1440, 3120}, {2400, 1080}, {512, 1024}, {461, 1024}, {1080, 1024},
    {256, 512},   {300, 200},  {1, 1},       {7, 3},       {3, 5000},   {5000, 3},
};

cv::Mat random_frame(FrameSize size, int type, int seed) {
    cv::Mat frame(size.height, size.width, type);
    cv::RNG random(static_cast<std::uint64_t>(seed));
    random.fill(frame, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
    return frame;
}

FrameSize resized_size(const cv::Mat& frame) {
    const double scale = letterbox_scale(frame.cols, frame.rows);
    return {std::max(1, static_cast<int>(std::round(frame.cols * scale))),
            std::max(1, static_cast<int>(std::round(frame.rows * scale)))};
}

std::vector<LetterboxKernel> kernels_here() {
    std::vector<LetterboxKernel> kernels;
    for (LetterboxKernel kernel : {LetterboxKernel::sse41, LetterboxKernel::avx2}) {
        if (letterbox_kernel_runs_here(kernel))
            kernels.push_back(kernel);
    }
    return kernels;
}

// Every kernel this processor runs gives the reference path's values, on BGR and BGRA frames and
// on a BGR frame cut from a larger one at its right and bottom edge; the scratch and the output
// buffer are reused from frame to frame, as the detector does, so nothing is left from a frame
// of another size.
TEST(LetterboxKernels, GiveTheReferenceValuesOnEverySize) {
    // Without this check an empty kernel list would run the loop zero times and pass having
    // compared nothing.
    ASSERT_FALSE(kernels_here().empty()) << "this processor has no SSE4.1";
    for (LetterboxKernel kernel : kernels_here()) {
        LetterboxScratch scratch;
        // 7.0 lies outside the tensor's range of 0 to 1, so an element that the first frame leaves
        // unwritten can't pass for a pixel or for black.
        std::vector<float> values(model_input_values, 7.0f);
        int seed = 1;
        for (const FrameSize size : compared_sizes) {
            // The third frame below is a view into these pixels, not a copy, so larger has to live
            // as long as the loop over the frames.
            cv::Mat larger = random_frame({size.width + 5, size.height + 2}, CV_8UC3, seed++);
            const cv::Mat frames[] = {
                random_frame(size, CV_8UC3, seed++),
                random_frame(size, CV_8UC4, seed++),
                larger(cv::Rect(5, 2, size.width, size.height)),
            };
            for (const cv::Mat& frame : frames) {
                SCOPED_TRACE(std::string(kernel == LetterboxKernel::avx2 ? "avx2" : "sse4.1") +
                             ", " + std::to_string(size.width) + "x" + std::to_string(size.height) +
                             ", channels " + std::to_string(frame.channels()));
                ModelInput reference;
                ASSERT_TRUE(prepare_model_input_reference(frame, reference).has_value());
                const FrameSize resized = resized_size(frame);
                write_letterboxed_input(frame, resized.width, resized.height, kernel, scratch,
                                        values);
                ASSERT_EQ(values, reference.pixel_values);
            }
        }
    }
}

// Debian's Pillow resizes the same RGB frames with BILINEAR: the image part of the detector input
// holds its bytes, on every compared size.
TEST(PrepareModelInput, HoldsPillowsBilinearResizeOnEverySize) {
    test::TempDir dir;
    std::string jobs;
    std::vector<cv::Mat> frames;
    for (const FrameSize size : compared_sizes) {
        const cv::Mat frame = random_frame(size, CV_8UC3, 100 + int(frames.size()));
        cv::Mat rgb;
        cv::cvtColor(frame, rgb, cv::COLOR_BGR2RGB);
        const std::string name = std::to_string(frames.size());
        dir.write(name + ".rgb",
                  std::string_view(reinterpret_cast<const char*>(rgb.data), rgb.total() * 3));
        const FrameSize resized = resized_size(frame);
        jobs += fmt::format("{} {} {} {} {}\n", size.width, size.height, resized.width,
                            resized.height, name);
        frames.push_back(frame);
    }
    dir.write("jobs.txt", jobs);
    const auto script =
        dir.write("resize.py",
                  "import os, sys\n"
                  "from PIL import Image\n"
                  "os.chdir(sys.argv[1])\n"
                  "for line in open('jobs.txt'):\n"
                  "    w, h, nw, nh, name = line.split()\n"
                  "    im = Image.frombytes('RGB', (int(w), int(h)), "
                  "open(name + '.rgb', 'rb').read())\n"
                  "    out = im.resize((int(nw), int(nh)), Image.Resampling.BILINEAR)\n"
                  "    open(name + '.out', 'wb').write(out.tobytes())\n");
    // One Python process works through the whole job list. An exception in the script gives a
    // non-zero exit status, so the assertion stops the test before it reads outputs that were
    // never written.
    const std::string command =
        fmt::format("'{}' '{}' '{}'", CORVANE_PILLOW_PYTHON, script.string(), dir.path().string());
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    for (std::size_t i = 0; i < frames.size(); ++i) {
        const cv::Mat& frame = frames[i];
        SCOPED_TRACE(std::to_string(frame.cols) + "x" + std::to_string(frame.rows));
        const std::string expected = test::read_file(dir / (std::to_string(i) + ".out"));
        const FrameSize resized = resized_size(frame);
        ASSERT_EQ(expected.size(), std::size_t(resized.width) * resized.height * 3);
        ModelInput input;
        ASSERT_TRUE(prepare_model_input(frame, input).has_value());
        const int rows = std::min(resized.height, model_input_height);
        const int columns = std::min(resized.width, model_input_width);
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < columns; ++x) {
                for (int c = 0; c < 3; ++c) {
                    // A plain char can be signed: without the cast, byte 200 would become -56 and
                    // then a negative float.
                    const auto byte = static_cast<std::uint8_t>(
                        expected[(std::size_t(y) * resized.width + x) * 3 + c]);
                    ASSERT_EQ(tensor_at(input, c, y, x), static_cast<float>(byte) / 255.0f)
                        << "row " << y << " column " << x << " channel " << c;
                }
            }
        }
    }
}

}  // namespace
}  // namespace corvane::model
