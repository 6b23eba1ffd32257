#pragma once
// The detector's input, made exactly as the network was trained: RGB order, the whole frame scaled
// into 512 x 1024 by an integer triangle filter, black padding right and below, planar floats 0-1.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "common/result.hpp"
#include "model/model_shape.hpp"

namespace corvane::model {

// An 8-bit image as one packed buffer: rows of width x channels bytes, no padding.
struct PackedImage {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<std::uint8_t> bytes;
};

// The fixed-point weights of one resampling pass from `in` samples to `out` samples.
struct TrianglePass {
    int window_capacity = 0;            // weights reserved per target sample
    std::vector<int> first;             // per target: the first source index of its window
    std::vector<int> length;            // per target: the window's length
    std::vector<std::int32_t> weights;  // per target: window_capacity weights, scaled by 2^22
};

inline constexpr int triangle_precision_bits = 22;

TrianglePass triangle_weights(int in, int out);

// The image resized with the triangle filter: the horizontal pass first (when the width changes),
// then the vertical pass (when the height changes), each on 8-bit samples.
PackedImage resize_triangle(const PackedImage& image, int new_width, int new_height);

// The letterbox scale of a frame: min(1024 / height, 512 / width).
double letterbox_scale(int width, int height);

struct ModelInput {
    std::vector<float> pixel_values;  // [1, 3, 1024, 512]: planes R, G, B, each row by row
    double scale = 1.0;               // frame pixels x scale = input pixels
};

// The network input for a BGR or BGRA frame; any other frame gives its error text ("empty frame",
// "unsupported frame with {} channels", or the imaging library's own text).
common::Result<ModelInput> prepare_model_input(const cv::Mat& frame);

// The same into `input`, whose buffer is reused: the per-frame form. It runs the vectorised
// passes where the processor has them, else the reference path.
common::Result<void> prepare_model_input(const cv::Mat& frame, ModelInput& input);

// The reference path: colour conversion, resize_triangle and the plane copy, in scalar code.
common::Result<void> prepare_model_input_reference(const cv::Mat& frame, ModelInput& input);

}  // namespace corvane::model
