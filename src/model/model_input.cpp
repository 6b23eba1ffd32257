/*
 * Scales a frame to fit the network's canvas and writes it as planar floats. One route uses the
 * vectorised kernels with per-thread buffers, the other is scalar: colour conversion,
 * resize_triangle, then a table lookup per sample. Both take their scale and target size from the
 * same helpers, so a detection maps back to the frame in the same way whichever route ran. The
 * scalar resize builds fixed-point weights for each axis, then sums them in 64 bits and rounds to
 * bytes after each pass.
 */
#include "model/model_input.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "model/letterbox_kernels.hpp"

namespace corvane::model {
namespace {

// Rounds a weight to 22 fractional bits, so 0.5 becomes 2097152. Out-of-range values saturate,
// since converting them to an integer would be undefined; the negated comparison also catches NaN,
// which gives the minimum.
std::int32_t fixed_point_weight(double weight) {
    const double scaled = std::round(weight * double(1 << triangle_precision_bits));
    if (!(scaled > double(std::numeric_limits<std::int32_t>::min()))) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (scaled >= double(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(scaled);
}

// Expects a sum that already includes the rounding half, because the shift alone rounds down.
// Samples 10 and 21 weighted 0.5 each make 15.5, the half lifts that to 16.0, and 16 is stored.
std::uint8_t clamp_sample(std::int64_t sum) {
    const std::int64_t value = sum >> triangle_precision_bits;
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(value, 0, 255));
}

constexpr std::int64_t wide_rounding_half = std::int64_t{1} << (triangle_precision_bits - 1);

// Each row is resampled on its own with the same weights, so the weights are computed once for the
// whole image.
PackedImage horizontal_pass(const PackedImage& image, int new_width) {
    const TrianglePass pass = triangle_weights(image.width, new_width);
    const int channels = image.channels;
    PackedImage out{new_width, image.height, channels, {}};
    out.bytes.resize(std::size_t(new_width) * image.height * channels);
    const std::size_t in_row = std::size_t(image.width) * channels;
    const std::size_t out_row = std::size_t(new_width) * channels;
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* src = image.bytes.data() + y * in_row;
        std::uint8_t* dst = out.bytes.data() + y * out_row;
        for (int x = 0; x < new_width; ++x) {
            const std::int32_t* w = pass.weights.data() + std::size_t(x) * pass.window_capacity;
            const std::uint8_t* window = src + std::size_t(pass.first[x]) * channels;
            for (int c = 0; c < channels; ++c) {
                std::int64_t sum = wide_rounding_half;
                for (int j = 0; j < pass.length[x]; ++j) {
                    // The step of `channels` keeps the sum on one colour: j counts pixels, not
                    // bytes.
                    sum += std::int64_t{window[j * channels + c]} * w[j];
                }
                dst[x * channels + c] = clamp_sample(sum);
            }
        }
    }
    return out;
}

PackedImage vertical_pass(const PackedImage& image, int new_height) {
    const TrianglePass pass = triangle_weights(image.height, new_height);
    PackedImage out{image.width, new_height, image.channels, {}};
    const std::size_t row = std::size_t(image.width) * image.channels;
    out.bytes.resize(row * new_height);
    // One running sum per byte of a row, channels included, since vertical neighbours of a byte
    // lie exactly one row apart.
    std::vector<std::int64_t> sums(row);
    for (int y = 0; y < new_height; ++y) {
        const std::int32_t* w = pass.weights.data() + std::size_t(y) * pass.window_capacity;
        std::fill(sums.begin(), sums.end(), wide_rounding_half);
        // Row by row over the window keeps the reads sequential.
        for (int j = 0; j < pass.length[y]; ++j) {
            const std::uint8_t* src = image.bytes.data() + std::size_t(pass.first[y] + j) * row;
            const std::int64_t weight = w[j];
            for (std::size_t k = 0; k < row; ++k) {
                sums[k] += std::int64_t{src[k]} * weight;
            }
        }
        std::uint8_t* dst = out.bytes.data() + y * row;
        for (std::size_t k = 0; k < row; ++k) {
            dst[k] = clamp_sample(sums[k]);
        }
    }
    return out;
}

// byte / 255 as the network saw it in training, one table for all samples.
const std::array<float, 256>& unit_values() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> values{};
        for (int b = 0; b < 256; ++b) {
            values[b] = static_cast<float>(b) / 255.0f;
        }
        return values;
    }();
    return table;
}

}  // namespace

// Each target's window is centred on its place in the source and cut at the image edges. For 4
// samples to 2, ratio and support are 2 and the capacity is 5; target 0 has centre 1.0 and reads
// sources 0 to 2 with raw weights 0.75, 0.75 and 0.25, which become 3/7, 3/7 and 1/7. Sizes of
// zero or less give an empty pass.
TrianglePass triangle_weights(int in, int out) {
    TrianglePass pass;
    if (in <= 0 || out <= 0) {
        return pass;
    }
    const double ratio = double(in) / double(out);
    // Enlarging keeps a support of one source sample, so neighbours are blended. From 2 samples to
    // 4, target 1 has centre 0.75 and weighs sources 0 and 1 by 0.75 and 0.25.
    const double support = std::max(ratio, 1.0);
    const int radius = static_cast<int>(std::ceil(support));
    pass.window_capacity = 2 * radius + 1;
    pass.first.resize(out);
    pass.length.resize(out);
    pass.weights.assign(std::size_t(out) * pass.window_capacity, 0);
    std::vector<double> raw(pass.window_capacity);
    for (int i = 0; i < out; ++i) {
        const double centre = (i + 0.5) * ratio;
        const int first = std::max(0, static_cast<int>(std::trunc(centre - support + 0.5)));
        const int end = std::min(in, static_cast<int>(std::trunc(centre + support + 0.5)));
        const int length = std::clamp(end - first, 0, pass.window_capacity);
        double sum = 0.0;
        for (int j = 0; j < length; ++j) {
            raw[j] = std::max(0.0, 1.0 - std::abs((first + j - centre + 0.5) / support));
            sum += raw[j];
        }
        std::int32_t* weights = pass.weights.data() + std::size_t(i) * pass.window_capacity;
        for (int j = 0; j < length; ++j) {
            // Dividing by the sum makes windows cut off at an edge add up to one as well;
            // otherwise the borders would darken.
            weights[j] = fixed_point_weight(sum != 0.0 ? raw[j] / sum : raw[j]);
        }
        pass.first[i] = first;
        pass.length[i] = length;
    }
    return pass;
}

PackedImage resize_triangle(const PackedImage& image, int new_width, int new_height) {
    // The byte count must match the dimensions exactly, because the passes index the buffer from
    // them without further checks. A mismatch gives a 0 x 0 image instead of an error.
    if (image.width <= 0 || image.height <= 0 || new_width <= 0 || new_height <= 0 ||
        image.bytes.size() != std::size_t(image.width) * image.height * image.channels) {
        return PackedImage{0, 0, image.channels, {}};
    }
    if (new_width == image.width && new_height == image.height) {
        return image;
    }
    if (new_width == image.width) {
        return vertical_pass(image, new_height);
    }
    // The result is rounded to bytes before the vertical pass reads it, so swapping the passes
    // could change output values.
    PackedImage horizontal = horizontal_pass(image, new_width);
    if (new_height == image.height) {
        return horizontal;
    }
    return vertical_pass(horizontal, new_height);
}

// The tighter side decides: a 1080 x 2400 frame gives min(0.4267, 0.4741) = 0.4267, so the height
// fills the canvas and the width leaves padding.
double letterbox_scale(int width, int height) {
    // fmin takes the other operand when one is not a number.
    return std::fmin(double(model_input_height) / double(height),
                     double(model_input_width) / double(width));
}

namespace {

// Both routes run this first, since the code after it divides by the frame's size and reads three
// or four bytes per pixel.
common::Result<void> check_frame(const cv::Mat& frame) {
    if (frame.empty() || frame.cols <= 0 || frame.rows <= 0) {
        return common::fail("empty frame");
    }
    const int channels = frame.channels();
    if (channels != 3 && channels != 4) {
        return common::fail(fmt::format("unsupported frame with {} channels", channels));
    }
    if (frame.depth() != CV_8U) {
        return common::fail(
            fmt::format("unsupported frame with {}-bit samples", frame.elemSize1() * 8));
    }
    return {};
}

struct ResizedSize {
    int width;
    int height;
};

// A 1080 x 2400 frame becomes 461 x 1024 (460.8 rounded). The lower bound of 1 keeps very thin
// frames alive: a 1 x 2400 frame would otherwise round to width 0 and yield no image.
ResizedSize resized_size(const cv::Mat& frame, double scale) {
    return {std::max(1, static_cast<int>(std::round(frame.cols * scale))),
            std::max(1, static_cast<int>(std::round(frame.rows * scale)))};
}

}  // namespace

common::Result<void> prepare_model_input_reference(const cv::Mat& frame, ModelInput& input) {
    if (auto checked = check_frame(frame); !checked) {
        return checked;
    }
    const int channels = frame.channels();
    PackedImage rgb{frame.cols, frame.rows, 3, {}};
    try {
        rgb.bytes.resize(std::size_t(frame.cols) * frame.rows * 3);
        // The conversion writes straight into the packed buffer (same size and type: no realloc).
        cv::Mat target(frame.rows, frame.cols, CV_8UC3, rgb.bytes.data());
        cv::cvtColor(frame, target, channels == 3 ? cv::COLOR_BGR2RGB : cv::COLOR_BGRA2RGB);
        // OpenCV reallocates a destination whose size or type does not fit; the pixels would then
        // lie outside rgb.bytes and the buffer would stay zero.
        if (target.data != rgb.bytes.data()) {
            return common::fail("colour conversion did not fill the frame buffer");
        }
    } catch (const cv::Exception& error) {
        return common::fail(error.what());
    }

    input.scale = letterbox_scale(frame.cols, frame.rows);
    const ResizedSize size = resized_size(frame, input.scale);
    const PackedImage resized = resize_triangle(rgb, size.width, size.height);

    // The black canvas, filled from the top-left corner, written straight in planar order.
    input.pixel_values.assign(model_input_values, 0.0f);
    const std::size_t plane = std::size_t(model_input_width) * model_input_height;
    // Bounds the copy to both the image and the canvas, so no row or column can spill into the
    // next row or plane.
    const int rows = std::min(resized.height, model_input_height);
    const int columns = std::min(resized.width, model_input_width);
    const auto& unit = unit_values();
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* src = resized.bytes.data() + std::size_t(y) * resized.width * 3;
        float* red = input.pixel_values.data() + std::size_t(y) * model_input_width;
        float* green = red + plane;
        float* blue = green + plane;
        for (int x = 0; x < columns; ++x) {
            red[x] = unit[src[3 * x]];
            green[x] = unit[src[3 * x + 1]];
            blue[x] = unit[src[3 * x + 2]];
        }
    }
    return {};
}

// The reference route checks the frame itself, so the check here serves the vectorised route. On
// an error `input` keeps what it held before.
common::Result<void> prepare_model_input(const cv::Mat& frame, ModelInput& input) {
    const LetterboxKernel* kernel = best_letterbox_kernel();
    if (kernel == nullptr) {
        return prepare_model_input_reference(frame, input);
    }
    if (auto checked = check_frame(frame); !checked) {
        return checked;
    }
    // Per thread, so that frames of one size reuse the same buffers and plans.
    thread_local LetterboxScratch scratch;
    input.scale = letterbox_scale(frame.cols, frame.rows);
    const ResizedSize size = resized_size(frame, input.scale);
    write_letterboxed_input(frame, size.width, size.height, *kernel, scratch, input.pixel_values);
    return {};
}

common::Result<ModelInput> prepare_model_input(const cv::Mat& frame) {
    ModelInput input;
    if (auto prepared = prepare_model_input(frame, input); !prepared) {
        return common::fail(prepared.error());
    }
    return input;
}

}  // namespace corvane::model
