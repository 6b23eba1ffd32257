#pragma once
// The coarse check of the moving-gem tracker: candidate windows screened in parallel, one job of
// the process's pool per chunk of consecutive windows, against half-size templates.

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include <opencv2/core.hpp>

#include "common/geometry.hpp"
#include "vision/template_entry.hpp"

namespace corvane::detector::moving {

// Answers one flag per box of a chunk, in order: true when the box stays. May throw; a throwing
// chunk passes as a whole.
using ChunkTest = std::function<std::vector<bool>(std::span<const common::Bounds>)>;

// The flags of the chunks of `chunk_size` consecutive boxes (the last may be shorter), the chunks
// tested side by side and their flags appended in chunk order; a chunk whose test throws gives
// chunk_size flags that are all true. The calls the tests make are not counted on the caller.
std::vector<bool> chunk_flags(std::span<const common::Bounds> boxes, std::size_t chunk_size,
                              const ChunkTest& test);

// any_template_in_rect for each box, in box order.
std::vector<bool> rects_with_template(std::span<const common::Bounds> boxes,
                                      const cv::Mat& half_frame,
                                      std::span<const vision::TemplateEntry> entries,
                                      double threshold);

// The number of chunks for `windows` windows: min(parallelism or 1 when 0, windows, 8).
std::size_t screening_threads(std::size_t parallelism, std::size_t windows);

// The windows that pass the parallel check, in their order.
std::vector<common::Bounds> screen_windows(std::span<const common::Bounds> windows,
                                           const ChunkTest& test, std::size_t parallelism);

}  // namespace corvane::detector::moving
