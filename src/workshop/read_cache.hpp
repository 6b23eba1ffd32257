#pragma once
// The workshop worker's last successful read with a copy of the frame area it came from, so that a
// frame whose panel area is unchanged, byte for byte, reuses the read instead of several OCR
// passes.

#include <cstdint>
#include <optional>

#include <opencv2/core.hpp>

#include "workshop/records.hpp"

namespace corvane::workshop {

struct WorkshopReadCache {
    std::int32_t width = 0;   // of the cached read's frame
    std::int32_t height = 0;  // of that frame
    cv::Mat region;           // that frame's rows header_top to the last, full width
    std::int32_t header_top = 0;
    std::optional<WorkshopPanel> panel;  // absent: the cache is empty
};

// A copy of the cached panel when `frame` has the cached size and pixel type and the same bytes
// from header_top down; nothing otherwise (an image failure counts as a change).
std::optional<WorkshopPanel> workshop_panel_unchanged(const WorkshopReadCache& cache,
                                                      const cv::Mat& frame);

}  // namespace corvane::workshop
