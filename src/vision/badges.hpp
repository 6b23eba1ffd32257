#pragma once
// Red and blue notification badges beside icons, read from the colour (BGR) frame.

#include <opencv2/core.hpp>

#include "common/geometry.hpp"

namespace corvane::vision {

// A red badge near the rect's top-left corner: enough badge-red pixels there, else a round red
// or blue blob found by scan_colour_badge (not strict).
bool badge_near_point(const cv::Mat& frame, const common::Bounds& rect);

// A strict badge (round blob with a white glyph) in the rect widened by its width on every side.
bool badge_in_box(const cv::Mat& frame, const common::Bounds& rect);

// Looks for a roughly round reddish or bluish blob of about the target's size in `box`. Strict:
// the blob's centre lies near the target and holds a small white glyph. Not strict: the blob
// does not fill the whole box.
bool scan_colour_badge(const cv::Mat& frame, const common::Bounds& target,
                       const common::Bounds& box, bool strict);

}  // namespace corvane::vision
