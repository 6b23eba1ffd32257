#pragma once
// cv::matchTemplate's best window over an image, made in strips of rows side by side with the
// same scores, bit for bit, and the same first best window. OpenCV correlates an image in tiles
// whose transform size it picks from the template and the result's size; a strip that starts on
// a tile's first row and holds whole tile rows (the last, shorter row with the one above it) is
// cut into the same tiles with the same transforms, so each of its windows scores as in the run
// over the whole image. The window sums behind the normalisation are exact integers either way.

#include <cstddef>
#include <optional>

#include <opencv2/core.hpp>

namespace corvane::vision {

// The best score of TM_CCOEFF_NORMED and its top-left corner, the first in row order among equal
// scores, as matchTemplate and minMaxLoc over the whole image give them.
struct StripBest {
    double score = 0.0;
    cv::Point location;
};

// How many strips matchTemplate's result for this image and template can be cut into: its tile
// rows, the last shorter one counted with the one above (1 when the template does not fit).
std::size_t strip_count(cv::Size image, cv::Size templ);

// The best window in up to `threads` strips side by side (the calling thread being one; with
// fewer threads of the pool free, those taking part share them). Throws cv::Exception as
// matchTemplate does.
StripBest best_window_in_strips(const cv::Mat& image, const cv::Mat& templ, std::size_t threads);

}  // namespace corvane::vision
