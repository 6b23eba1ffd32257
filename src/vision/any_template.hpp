#pragma once
// The moving-gem tracker's cheap screening of candidate rectangles at half resolution.

#include <span>

#include <opencv2/core.hpp>

#include "common/geometry.hpp"
#include "vision/template_entry.hpp"

namespace corvane::vision {

// True unless every entry's half image cleanly scored below `threshold` inside the halved rect:
// anything that prevents a verdict keeps the candidate (the tracker verifies at full size
// later). Keeps no state, so several threads call it at once on shared entries.
bool any_template_in_rect(const cv::Mat& half_frame, std::span<const TemplateEntry> entries,
                          double threshold, const common::Bounds& rect);

}  // namespace corvane::vision
