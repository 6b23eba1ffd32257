#pragma once
// Region views that fail as values instead of OpenCV assertions; the rectangle arithmetic is done
// in 64 bits so extreme coordinates cannot overflow.

#include <optional>

#include <opencv2/core.hpp>

#include "common/geometry.hpp"

namespace corvane::vision::detail {

// The view of `rect` inside `image`; nothing when the rect does not lie wholly inside it.
inline std::optional<cv::Mat> region_view(const cv::Mat& image, const common::Bounds& rect) {
    const long long x = rect.x;
    const long long y = rect.y;
    const long long w = rect.width;
    const long long h = rect.height;
    if (x < 0 || y < 0 || w < 0 || h < 0 || x + w > image.cols || y + h > image.rows) {
        return std::nullopt;
    }
    try {
        return cv::Mat(image, cv::Rect(rect.x, rect.y, rect.width, rect.height));
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
}

// A copy of the view, so matching never reads outside it.
inline std::optional<cv::Mat> region_copy(const cv::Mat& image, const common::Bounds& rect) {
    auto view = region_view(image, rect);
    if (!view)
        return std::nullopt;
    try {
        return view->clone();
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
}

// The box from (x0, y0) to (x1, y1) clipped to the image; nothing when it is empty.
inline std::optional<common::Bounds> clip_box(long long x0, long long y0, long long x1,
                                              long long y1, const cv::Mat& image) {
    x0 = std::max(x0, 0LL);
    y0 = std::max(y0, 0LL);
    x1 = std::min(x1, static_cast<long long>(image.cols));
    y1 = std::min(y1, static_cast<long long>(image.rows));
    if (x1 <= x0 || y1 <= y0)
        return std::nullopt;
    return common::Bounds{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                          static_cast<int>(y1 - y0)};
}

}  // namespace corvane::vision::detail
