#pragma once
// The workshop reader's pixel tests on BGR frames: strongly coloured pixels of a row (the header
// bar), runs of such rows, and the state of a buy button from its colours.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "common/geometry.hpp"
#include "common/result.hpp"

namespace corvane::workshop {

// The pixels of frame row `row` whose largest channel is at least 101 and whose spread (largest
// minus smallest channel) is above 55.
common::Result<std::int64_t> count_coloured_pixels(const cv::Mat& frame, int row);

// The maximal runs (first, last) of rows in [first, end) with more than 0.7 × width coloured
// pixels; a row whose count fails does not qualify.
std::vector<std::pair<int, int>> find_coloured_row_runs(const cv::Mat& frame, int width, int first,
                                                        int end);

// A blue buy button with white text is enabled (true), one with grey text disabled (false);
// anything else is undecided (absent). Only the inner part of the rectangle is examined.
common::Result<std::optional<bool>> read_button_state(const cv::Mat& frame,
                                                      const common::Bounds& rect);

}  // namespace corvane::workshop
