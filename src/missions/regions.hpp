#pragma once
// Rectangle arithmetic of the screen readers: integer divisions truncating toward zero, sums in
// 64 bits, rectangles clipped to the frame before use, an empty one (width or height 0 or less)
// being no rectangle at all.

#include <cstdint>
#include <optional>

#include <opencv2/core.hpp>

#include "common/geometry.hpp"

namespace corvane::missions {

// The rectangle from (x0, y0) to (x1, y1) with left and top raised to 0 and right and bottom
// lowered to the frame's width and height; nothing when it is empty.
std::optional<common::Bounds> clip_span(std::int64_t x0, std::int64_t y0, std::int64_t x1,
                                        std::int64_t y1, std::int32_t frame_width,
                                        std::int32_t frame_height);

// {x, y, width, height} clipped the same way.
std::optional<common::Bounds> clip_rect(std::int64_t x, std::int64_t y, std::int64_t width,
                                        std::int64_t height, std::int32_t frame_width,
                                        std::int32_t frame_height);

// A box's centre: x + width / 2, y + height / 2.
inline std::int64_t centre_x(const common::Bounds& b) {
    return std::int64_t{b.x} + b.width / 2;
}
inline std::int64_t centre_y(const common::Bounds& b) {
    return std::int64_t{b.y} + b.height / 2;
}

// A copy of the rectangle's pixels; nothing when it does not lie wholly inside the frame or is
// empty, or the copy fails.
std::optional<cv::Mat> crop_copy(const cv::Mat& frame, const common::Bounds& rect);

}  // namespace corvane::missions
