/*
 * Resizes a frame with fixed-point weights and writes it as three float planes, red, green and
 * blue, with zeros to the right and below. write_letterboxed_input first resizes every source row
 * across into four-byte pixels, then blends those rows into one target row at a time and splits it
 * into the planes. Each resize pass rounds back to bytes. The caller picks the SSE4.1 or AVX2
 * kernels, which must run on this processor, and passes a scratch object that keeps plans and
 * buffers between frames, so concurrent calls must not share one.
 */
#include "model/letterbox_kernels.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "model/model_input.hpp"
#include "model/model_shape.hpp"

namespace corvane::model {
namespace {

// Each sum starts from this half, so the right shift that drops the fraction bits rounds to
// nearest instead of down.
constexpr std::int32_t rounding_half = std::int32_t{1} << (triangle_precision_bits - 1);

// memcpy allows any alignment. Four bytes are read even where a pixel has three, so the byte after
// the pixel must be readable too.
std::uint32_t load_u32(const std::uint8_t* bytes) {
    std::uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// For example 5 becomes 8, and 8 stays 8.
int round_up_to_four(int value) {
    return (value + 3) / 4 * 4;
}

// Four pixels of four int32 sums each, shifted and clamped to bytes as the reference does
// (the sums lie within +-2^31, so the shifted values fit the saturating packs).
__attribute__((target("sse4.1"))) __m128i pack_four_pixels(__m128i p0, __m128i p1, __m128i p2,
                                                           __m128i p3) {
    // The first pack turns negative values into 0. The second reads its 16-bit input as signed, so
    // a shifted value above 32767 would come out as 0 and not 255; the bound on the sums has to
    // exclude that.
    const __m128i low = _mm_packus_epi32(_mm_srai_epi32(p0, triangle_precision_bits),
                                         _mm_srai_epi32(p1, triangle_precision_bits));
    const __m128i high = _mm_packus_epi32(_mm_srai_epi32(p2, triangle_precision_bits),
                                          _mm_srai_epi32(p3, triangle_precision_bits));
    return _mm_packus_epi16(low, high);
}

// Targets [x_begin, x_end) of one row, source pixel first[x] - bias at `src`.
__attribute__((target("sse4.1"))) void horizontal_sse41(const std::uint8_t* src,
                                                        const HorizontalPlan& plan, int x_begin,
                                                        int x_end, int bias, std::uint8_t* dst) {
    const int channels = plan.channels;
    const int taps = plan.taps;
    const __m128i half = _mm_set1_epi32(rounding_half);
    // Four targets are written per step, so x_begin and x_end must be multiples of four.
    // plan_horizontal rounds both padded_out and tail_begin to that.
    for (int x = x_begin; x < x_end; x += 4) {
        __m128i sums[4];
        for (int k = 0; k < 4; ++k) {
            // `bias` is the source index of the pixel at `src`: 0 for a whole row, tail_first for
            // the copied row end.
            const std::uint8_t* pixel = src + std::size_t(plan.first[x + k] - bias) * channels;
            const std::int32_t* weight = plan.lanes.data() + std::size_t(x + k) * taps * 4;
            __m128i sum = half;
            for (int j = 0; j < taps; ++j) {
                // One load covers all channels of a pixel. With three-byte pixels the fourth lane
                // holds a byte of the next pixel; its result lands in the fourth output byte,
                // which the plane split masks away.
                const __m128i samples =
                    _mm_cvtepu8_epi32(_mm_cvtsi32_si128(int(load_u32(pixel + j * channels))));
                const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weight + j * 4));
                sum = _mm_add_epi32(sum, _mm_mullo_epi32(samples, w));
            }
            sums[k] = sum;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + std::size_t(x) * 4),
                         pack_four_pixels(sums[0], sums[1], sums[2], sums[3]));
    }
}

// Two targets per vector: the weights of a pair lie side by side, eight to a tap.
__attribute__((target("avx2"))) void horizontal_avx2(const std::uint8_t* src,
                                                     const HorizontalPlan& plan, int x_begin,
                                                     int x_end, int bias, std::uint8_t* dst) {
    const int channels = plan.channels;
    const int taps = plan.taps;
    const __m256i half = _mm256_set1_epi32(rounding_half);
    for (int x = x_begin; x < x_end; x += 4) {
        const std::uint8_t* p0 = src + std::size_t(plan.first[x] - bias) * channels;
        const std::uint8_t* p1 = src + std::size_t(plan.first[x + 1] - bias) * channels;
        const std::uint8_t* p2 = src + std::size_t(plan.first[x + 2] - bias) * channels;
        const std::uint8_t* p3 = src + std::size_t(plan.first[x + 3] - bias) * channels;
        // The division finds the pair's block, which is right only because x is even. The block of
        // the next pair follows after taps * 8 weights.
        const std::int32_t* w01 = plan.lanes.data() + std::size_t(x / 2) * taps * 8;
        const std::int32_t* w23 = w01 + std::size_t(taps) * 8;
        __m256i sum01 = half;
        __m256i sum23 = half;
        for (int j = 0; j < taps; ++j) {
            const int offset = j * channels;
            // Puts the four bytes of the first target's sample before those of the second, so
            // after widening each target fills one 128-bit half, matching the order of the
            // weights.
            const __m128i s01 = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(load_u32(p0 + offset))),
                                                   _mm_cvtsi32_si128(int(load_u32(p1 + offset))));
            const __m128i s23 = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(load_u32(p2 + offset))),
                                                   _mm_cvtsi32_si128(int(load_u32(p3 + offset))));
            sum01 = _mm256_add_epi32(
                sum01, _mm256_mullo_epi32(
                           _mm256_cvtepu8_epi32(s01),
                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w01 + j * 8))));
            sum23 = _mm256_add_epi32(
                sum23, _mm256_mullo_epi32(
                           _mm256_cvtepu8_epi32(s23),
                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w23 + j * 8))));
        }
        // The low and high halves are targets x and x + 1, then x + 2 and x + 3, so the packed
        // bytes come out in target order.
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(dst + std::size_t(x) * 4),
            pack_four_pixels(_mm256_castsi256_si128(sum01), _mm256_extracti128_si256(sum01, 1),
                             _mm256_castsi256_si128(sum23), _mm256_extracti128_si256(sum23, 1)));
    }
}

// Bytes [from, bytes) of one target row from `taps` source rows; `bytes` is a multiple of 16.
__attribute__((target("sse4.1"))) void vertical_sse41_from(const std::uint8_t* const* rows,
                                                           const std::int32_t* weights, int taps,
                                                           std::size_t from, std::size_t bytes,
                                                           std::uint8_t* dst) {
    const __m128i half = _mm_set1_epi32(rounding_half);
    // Sixteen bytes are four whole pixels. The loads and stores cover full blocks, so `bytes` -
    // `from` must be a multiple of 16 or the last block would run past the row.
    for (std::size_t k = from; k < bytes; k += 16) {
        __m128i s0 = half, s1 = half, s2 = half, s3 = half;
        for (int j = 0; j < taps; ++j) {
            // Unlike in the horizontal pass, one weight applies to a whole source row, so it is
            // broadcast here and the plan needs no repeated lanes.
            const __m128i w = _mm_set1_epi32(weights[j]);
            const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[j] + k));
            s0 = _mm_add_epi32(s0, _mm_mullo_epi32(_mm_cvtepu8_epi32(r), w));
            s1 = _mm_add_epi32(s1, _mm_mullo_epi32(_mm_cvtepu8_epi32(_mm_srli_si128(r, 4)), w));
            s2 = _mm_add_epi32(s2, _mm_mullo_epi32(_mm_cvtepu8_epi32(_mm_srli_si128(r, 8)), w));
            s3 = _mm_add_epi32(s3, _mm_mullo_epi32(_mm_cvtepu8_epi32(_mm_srli_si128(r, 12)), w));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), pack_four_pixels(s0, s1, s2, s3));
    }
}

__attribute__((target("sse4.1"))) void vertical_sse41(const std::uint8_t* const* rows,
                                                      const std::int32_t* weights, int taps,
                                                      std::size_t bytes, std::uint8_t* dst) {
    vertical_sse41_from(rows, weights, taps, 0, bytes, dst);
}

__attribute__((target("avx2"))) void vertical_avx2(const std::uint8_t* const* rows,
                                                   const std::int32_t* weights, int taps,
                                                   std::size_t bytes, std::uint8_t* dst) {
    const __m256i half = _mm256_set1_epi32(rounding_half);
    std::size_t k = 0;
    // Since `bytes` is a multiple of 16, either nothing or one 16-byte block is left over. For 48
    // bytes this loop handles 0 to 31 and the SSE4.1 loop goes on from 32.
    for (; k + 32 <= bytes; k += 32) {
        __m256i s0 = half, s1 = half, s2 = half, s3 = half;
        for (int j = 0; j < taps; ++j) {
            const __m256i w = _mm256_set1_epi32(weights[j]);
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[j] + k));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[j] + k + 16));
            s0 = _mm256_add_epi32(s0, _mm256_mullo_epi32(_mm256_cvtepu8_epi32(a), w));
            // The widening takes the low eight bytes only, so the shift by eight brings the upper
            // half of the 16 loaded bytes down.
            s1 = _mm256_add_epi32(
                s1, _mm256_mullo_epi32(_mm256_cvtepu8_epi32(_mm_srli_si128(a, 8)), w));
            s2 = _mm256_add_epi32(s2, _mm256_mullo_epi32(_mm256_cvtepu8_epi32(b), w));
            s3 = _mm256_add_epi32(
                s3, _mm256_mullo_epi32(_mm256_cvtepu8_epi32(_mm_srli_si128(b, 8)), w));
        }
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(dst + k),
            pack_four_pixels(_mm256_castsi256_si128(s0), _mm256_extracti128_si256(s0, 1),
                             _mm256_castsi256_si128(s1), _mm256_extracti128_si256(s1, 1)));
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(dst + k + 16),
            pack_four_pixels(_mm256_castsi256_si128(s2), _mm256_extracti128_si256(s2, 1),
                             _mm256_castsi256_si128(s3), _mm256_extracti128_si256(s3, 1)));
    }
    vertical_sse41_from(rows, weights, taps, k, bytes, dst);
}

// Four-byte pixels in the frame's order (blue, green, red, then alpha or anything) to the three
// planes as byte / 255, the exact quotient the reference's table holds.
void planes_scalar(const std::uint8_t* pixels, int from, int columns, float* red, float* green,
                   float* blue) {
    // Also finishes the columns that do not fill a vector; `from` is an index into the same
    // unshifted pointers.
    for (int x = from; x < columns; ++x) {
        blue[x] = static_cast<float>(pixels[4 * x]) / 255.0f;
        green[x] = static_cast<float>(pixels[4 * x + 1]) / 255.0f;
        red[x] = static_cast<float>(pixels[4 * x + 2]) / 255.0f;
    }
}

__attribute__((target("sse4.1"))) void planes_sse41(const std::uint8_t* pixels, int columns,
                                                    float* red, float* green, float* blue) {
    // In a little-endian load blue is the lowest byte of each 32-bit lane, green the next and red
    // the third. The mask isolates one of them and drops the fourth byte, whatever it holds.
    const __m128i mask = _mm_set1_epi32(0xff);
    // Dividing, rather than multiplying by a rounded 1/255, gives each lane the same quotient as
    // planes_scalar, so a value does not depend on the column it falls in.
    const __m128 divisor = _mm_set1_ps(255.0f);
    int x = 0;
    for (; x + 4 <= columns; x += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 4 * x));
        _mm_storeu_ps(blue + x, _mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(p, mask)), divisor));
        _mm_storeu_ps(
            green + x,
            _mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(p, 8), mask)), divisor));
        _mm_storeu_ps(
            red + x,
            _mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(p, 16), mask)), divisor));
    }
    planes_scalar(pixels, x, columns, red, green, blue);
}

__attribute__((target("avx2"))) void planes_avx2(const std::uint8_t* pixels, int columns,
                                                 float* red, float* green, float* blue) {
    const __m256i mask = _mm256_set1_epi32(0xff);
    const __m256 divisor = _mm256_set1_ps(255.0f);
    int x = 0;
    for (; x + 8 <= columns; x += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + 4 * x));
        _mm256_storeu_ps(blue + x,
                         _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(p, mask)), divisor));
        _mm256_storeu_ps(
            green + x,
            _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, 8), mask)),
                          divisor));
        _mm256_storeu_ps(
            red + x,
            _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, 16), mask)),
                          divisor));
    }
    // The pointers are moved on and the count reduced, so the callee starts again at 0. For 15
    // columns, 8 are done here, 4 by SSE4.1 and 3 by the scalar loop.
    planes_sse41(pixels + 4 * x, columns - x, red + x, green + x, blue + x);
}

void plan_horizontal(HorizontalPlan& plan, int in, int out, int channels, LetterboxKernel kernel) {
    // The plan is reused while sizes, channels and kernel stay the same. The kernel belongs to the
    // key because the two kernels lay out the weights differently, and the channel count because
    // it decides the tail.
    if (plan.in == in && plan.out == out && plan.channels == channels && plan.kernel == kernel)
        return;
    const TrianglePass pass = triangle_weights(in, out);
    // The kernels use one tap count for all targets: the longest window. Shorter windows keep the
    // zero weights that `lanes` is filled with below.
    int taps = 0;
    for (int length : pass.length)
        taps = std::max(taps, length);
    plan.in = in;
    plan.out = out;
    plan.channels = channels;
    plan.kernel = kernel;
    plan.taps = taps;
    plan.padded_out = round_up_to_four(out);
    plan.first.assign(plan.padded_out, 0);
    plan.lanes.assign(std::size_t(plan.padded_out) * taps * 4, 0);
    for (int x = 0; x < plan.padded_out; ++x) {
        // The padding targets past `out` repeat the last real one, so their reads stay inside the
        // row. Their pixels are never copied to the planes.
        const int target = std::min(x, out - 1);
        const int first = pass.first[target];
        // A window reaching the right edge starts earlier, so that all `taps` reads stay inside.
        const int start = std::min(first, in - taps);
        plan.first[x] = start;
        const std::int32_t* weights =
            pass.weights.data() + std::size_t(target) * pass.window_capacity;
        for (int j = 0; j < pass.length[target]; ++j) {
            // Moves the weights by as much as the window start was moved. With in = 10, taps = 4
            // and a window of length 2 at first = 8, start is 6 and the weights go to taps 2 and
            // 3; taps 0 and 1 stay zero.
            const int tap = first - start + j;
            std::size_t at;
            // AVX2 interleaves the two targets of a pair within each tap, while SSE4.1 keeps each
            // target's taps together. With taps = 3, tap 0 of target 1 begins at 4 for AVX2 and at
            // 12 for SSE4.1.
            if (kernel == LetterboxKernel::avx2)
                at = (std::size_t(x / 2) * taps + tap) * 8 + (x % 2) * 4;
            else
                at = (std::size_t(x) * taps + tap) * 4;
            // The weight is repeated four times, once for each byte of a pixel.
            std::fill_n(plan.lanes.begin() + std::ptrdiff_t(at), 4, weights[j]);
        }
    }
    // Three-byte pixels are read four bytes at a time: the targets whose windows end at the last
    // pixel read a copy of the row's end instead, which has a byte to spare.
    plan.tail_begin = plan.padded_out;
    if (channels == 3) {
        int x = 0;
        // With in = 10 and taps = 4, a window at 5 ends at pixel 8, whose extra byte belongs to
        // pixel 9. A window at 6 ends at pixel 9, and its extra byte would lie past the row.
        while (x < plan.padded_out && plan.first[x] + taps < in)
            ++x;
        // Rounded down to a whole step of four targets: if the scan stops at x = 7, the tail
        // begins at 4, and targets 4 to 6 read from the copy as well.
        plan.tail_begin = x / 4 * 4;
    }
    // Without a tail this is `in`, which makes the caller's tail length zero.
    plan.tail_first = plan.tail_begin < plan.padded_out ? plan.first[plan.tail_begin] : in;
}

// Keeps the weights as triangle_weights returns them, window_capacity to a target row, and
// rebuilds them only when a height changes.
void plan_vertical(VerticalPlan& plan, int in, int out) {
    if (plan.in == in && plan.out == out)
        return;
    TrianglePass pass = triangle_weights(in, out);
    plan.in = in;
    plan.out = out;
    plan.first = std::move(pass.first);
    plan.length = std::move(pass.length);
    plan.weights = std::move(pass.weights);
    plan.window_capacity = pass.window_capacity;
}

// Buffers grow but never shrink, so one may be larger than the current frame needs. Sizes must
// come from the stride and the frame, not from size().
template <class T>
void grow_to(std::vector<T>& buffer, std::size_t size) {
    if (buffer.size() < size)
        buffer.resize(size);
}

}  // namespace

// Prefers AVX2 and returns null if the processor has neither instruction set. The pointers refer
// to static objects, so they stay valid after the call.
const LetterboxKernel* best_letterbox_kernel() {
    static const LetterboxKernel avx2 = LetterboxKernel::avx2;
    static const LetterboxKernel sse41 = LetterboxKernel::sse41;
    if (letterbox_kernel_runs_here(avx2))
        return &avx2;
    if (letterbox_kernel_runs_here(sse41))
        return &sse41;
    return nullptr;
}

bool letterbox_kernel_runs_here(LetterboxKernel kernel) {
    // Fills in the processor data that __builtin_cpu_supports reads, so the answer also holds if
    // this runs before static constructors have.
    __builtin_cpu_init();
    return kernel == LetterboxKernel::avx2 ? __builtin_cpu_supports("avx2") != 0
                                           : __builtin_cpu_supports("sse4.1") != 0;
}

void write_letterboxed_input(const cv::Mat& frame, int new_width, int new_height,
                             LetterboxKernel kernel, LetterboxScratch& scratch,
                             std::vector<float>& values) {
    const bool avx2 = kernel == LetterboxKernel::avx2;
    const int width = frame.cols;
    const int height = frame.rows;
    const int channels = frame.channels();
    const int padded_width = round_up_to_four(new_width);
    // Rows are padded to whole groups of four pixels, so the stride is a multiple of 16 as the
    // vertical kernels require. A new width of 510 gives 512 pixels and 2048 bytes.
    const std::size_t stride = std::size_t(padded_width) * 4;
    grow_to(scratch.widened, stride * height);
    // On a reused vector resize clears nothing, so values of the previous frame remain until
    // overwritten. The zero fills below are therefore needed for every frame.
    values.resize(model_input_values);

    // Rows of four-byte pixels, resized across when the width changes.
    if (new_width != width) {
        HorizontalPlan& plan = scratch.horizontal;
        plan_horizontal(plan, width, new_width, channels, kernel);
        const auto pass = avx2 ? horizontal_avx2 : horizontal_sse41;
        const std::size_t tail_bytes = std::size_t(width - plan.tail_first) * channels;
        // The spare bytes let the four-byte load of the last three-byte pixel stay inside the
        // buffer.
        grow_to(scratch.tail, tail_bytes + 4);
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* src = frame.ptr<std::uint8_t>(y);
            std::uint8_t* dst = scratch.widened.data() + y * stride;
            pass(src, plan, 0, plan.tail_begin, 0, dst);
            if (plan.tail_begin < plan.padded_out) {
                std::memcpy(scratch.tail.data(), src + std::size_t(plan.tail_first) * channels,
                            tail_bytes);
                // `src` is now the copy, so tail_first is passed as the bias. `dst` is still the
                // start of the row because the targets keep their full-row indices.
                pass(scratch.tail.data(), plan, plan.tail_begin, plan.padded_out, plan.tail_first,
                     dst);
            }
        }
    } else {
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* src = frame.ptr<std::uint8_t>(y);
            std::uint8_t* dst = scratch.widened.data() + y * stride;
            // Only three bytes are copied, which avoids reading past the end of a three-channel
            // row. The fourth byte keeps its old content, which the plane split ignores.
            for (int x = 0; x < width; ++x)
                std::memcpy(dst + 4 * x, src + std::size_t(x) * channels, 3);
        }
    }

    const std::size_t plane = std::size_t(model_input_width) * model_input_height;
    // A resized frame larger than the network input is cut at the bottom and right. A smaller one,
    // such as 512 by 640 in a 512 by 1024 input, leaves rows 640 to 1023 to the zero fill.
    const int rows = std::min(new_height, model_input_height);
    const int columns = std::min(new_width, model_input_width);
    const auto planes = avx2 ? planes_avx2 : planes_sse41;
    const auto vertical = avx2 ? vertical_avx2 : vertical_sse41;
    if (new_height != height) {
        VerticalPlan& plan = scratch.vertical;
        plan_vertical(plan, height, new_height);
        grow_to(scratch.row, stride);
        grow_to(scratch.window_rows, std::size_t(plan.window_capacity));
    }
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* pixels = scratch.widened.data() + y * stride;
        if (new_height != height) {
            const VerticalPlan& plan = scratch.vertical;
            // Points at the widened source rows under this target row's window. The pointers are
            // set again for each row, and only the first length[y] entries are valid.
            for (int j = 0; j < plan.length[y]; ++j)
                scratch.window_rows[j] = scratch.widened.data() + (plan.first[y] + j) * stride;
            vertical(scratch.window_rows.data(),
                     plan.weights.data() + std::size_t(y) * plan.window_capacity, plan.length[y],
                     stride, scratch.row.data());
            // Without a height change this is skipped and the widened row goes to the planes
            // directly, with no second rounding.
            pixels = scratch.row.data();
        }
        float* red = values.data() + std::size_t(y) * model_input_width;
        float* green = red + plane;
        float* blue = green + plane;
        planes(pixels, columns, red, green, blue);
        // Clears the columns to the right of the image in this row; with columns equal to the
        // input width the range is empty.
        for (float* row : {red, green, blue})
            std::fill(row + columns, row + model_input_width, 0.0f);
    }
    for (std::size_t channel = 0; channel < 3; ++channel) {
        // Starts at the first row without image data in this plane and runs to the plane's end,
        // which is an empty range when the image fills the full height.
        float* below = values.data() + channel * plane + std::size_t(rows) * model_input_width;
        std::fill(below, values.data() + (channel + 1) * plane, 0.0f);
    }
}

}  // namespace corvane::model
