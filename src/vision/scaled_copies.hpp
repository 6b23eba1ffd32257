#pragma once
// A template's resized copies by size, made once and kept for later frames: the copy a sweep
// matches at full size and its half-size copy for the prefilter. Kept by the template's content,
// so any caller holding an equal template shares them, and a changed template never sees another
// template's copies.

#include <cstdint>
#include <memory>

#include <opencv2/core.hpp>

namespace corvane::vision {

struct ScaledCopies {
    cv::Mat scaled;  // the template at the asked size (the template itself at its own size)
    cv::Mat half;    // `scaled` at half its size, area interpolation; empty when it cannot be made
};

// The copies of `templ` at `width` x `height` (area interpolation when `shrinking`, else cubic);
// nothing when the resize fails. Safe from several threads at once; the newest sizes are kept.
std::shared_ptr<const ScaledCopies> scaled_copies(const cv::Mat& templ, std::int32_t width,
                                                  std::int32_t height, bool shrinking);

}  // namespace corvane::vision
