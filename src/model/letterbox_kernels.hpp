#pragma once
// The detector input made with vectorised triangle passes: the same fixed-point arithmetic as
// resize_triangle (32-bit sums are exact, the weights being non-negative and summing to about
// 2^22), on pixels widened to four bytes so that one pixel fills one vector of four sums. The
// frame's own channel order is resized (channels do not mix) and the planes are written in RGB
// order from it, so no colour conversion runs. resize_triangle stays the reference.
//
// Per-frame buffers: The raw capture's pixels are a common::ByteBuffer (a byte vector whose resize
// leaves the bytes unset), inflated straight into from the header's size; the detector input is
// made by vectorised fixed-point triangle passes (model/letterbox_kernels, SSE4.1 or AVX2 chosen by
// a CPU check, the scalar resize_triangle kept as the reference the tests compare them with) into
// buffers kept per thread.

#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace corvane::model {

enum class LetterboxKernel { sse41, avx2 };

// The widest kernel this processor runs, or nothing (the caller then takes the reference path).
const LetterboxKernel* best_letterbox_kernel();
bool letterbox_kernel_runs_here(LetterboxKernel kernel);

// The horizontal pass laid out for a kernel: every target pixel has the same number of taps
// (windows near the right edge start earlier, with zero weights in front), and the targets are
// padded to a multiple of four with copies of the last one.
struct HorizontalPlan {
    int in = 0, out = 0, channels = 0;
    LetterboxKernel kernel = LetterboxKernel::sse41;
    int taps = 0;
    int padded_out = 0;
    std::vector<int> first;           // per padded target: the first source pixel read
    std::vector<std::int32_t> lanes;  // the weights, each repeated for the four channels
    int tail_begin = 0;               // from this target on, reads go through the tail buffer
    int tail_first = 0;               // the first source pixel the tail buffer holds
};

struct VerticalPlan {
    int in = 0, out = 0;
    std::vector<int> first, length;
    std::vector<std::int32_t> weights;  // window_capacity per target
    int window_capacity = 0;
};

// Buffers and plans kept from one frame to the next, so that a frame of a size seen before
// allocates (and zero-fills) nothing.
struct LetterboxScratch {
    HorizontalPlan horizontal;
    VerticalPlan vertical;
    std::vector<std::uint8_t> widened;  // the horizontal pass's rows, four bytes a pixel
    std::vector<std::uint8_t> row;      // one row of the vertical pass
    std::vector<std::uint8_t> tail;     // a row's last source pixels, readable four bytes at a time
    std::vector<const std::uint8_t*> window_rows;
};

// Writes the network input of an 8-bit BGR or BGRA frame resized to new_width x new_height into
// `values` (model_input_values floats: planes R, G, B, black right of and below the image).
void write_letterboxed_input(const cv::Mat& frame, int new_width, int new_height,
                             LetterboxKernel kernel, LetterboxScratch& scratch,
                             std::vector<float>& values);

}  // namespace corvane::model
