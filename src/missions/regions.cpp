/*
 * Clips rectangles to a frame and copies pixels out of it. Both clip functions end in the same
 * corner arithmetic, while the copy refuses a rectangle that sticks out instead of trimming it.
 */
#include "missions/regions.hpp"

#include <algorithm>

namespace corvane::missions {

std::optional<common::Bounds> clip_span(std::int64_t x0, std::int64_t y0, std::int64_t x1,
                                        std::int64_t y1, std::int32_t frame_width,
                                        std::int32_t frame_height) {
    x0 = std::max<std::int64_t>(x0, 0);
    y0 = std::max<std::int64_t>(y0, 0);
    x1 = std::min<std::int64_t>(x1, frame_width);
    y1 = std::min<std::int64_t>(y1, frame_height);
    // Past this test both corners lie between 0 and the frame size, so the narrowing casts below
    // lose nothing.
    if (x1 <= x0 || y1 <= y0)
        return std::nullopt;
    return common::Bounds{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
                          static_cast<std::int32_t>(x1 - x0), static_cast<std::int32_t>(y1 - y0)};
}

// For x -10, y 5, width 30, height 20 in a 720x1280 frame, the span -10..20 becomes 0..20 and the
// result is {0, 5, 20, 20}.
std::optional<common::Bounds> clip_rect(std::int64_t x, std::int64_t y, std::int64_t width,
                                        std::int64_t height, std::int32_t frame_width,
                                        std::int32_t frame_height) {
    return clip_span(x, y, x + width, y + height, frame_width, frame_height);
}

std::optional<cv::Mat> crop_copy(const cv::Mat& frame, const common::Bounds& rect) {
    if (rect.width <= 0 || rect.height <= 0 || rect.x < 0 || rect.y < 0 ||
        !common::wholly_inside(rect, common::Bounds{0, 0, frame.cols, frame.rows})) {
        return std::nullopt;
    }
    try {
        return frame(cv::Rect(rect.x, rect.y, rect.width, rect.height)).clone();
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
}

}  // namespace corvane::missions
