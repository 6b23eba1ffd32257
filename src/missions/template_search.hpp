#pragma once
// The readers' template searches over an entry that may be absent (its file was missing): an
// absent template finds nothing, and a rectangle that clipped to nothing is searched by no one.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <opencv2/core.hpp>

#include "common/geometry.hpp"
#include "common/target.hpp"
#include "vision/model_detection.hpp"
#include "vision/scale_cache.hpp"

namespace corvane::missions {

// match_in_rect_checked when the template and the rectangle exist.
std::optional<common::Target> find_checked(std::optional<vision::ScreenTemplate>& templ,
                                           const cv::Mat& grey,
                                           const std::optional<common::Bounds>& rect,
                                           double threshold, std::uint8_t level);

// match_bright_level when the template and the rectangle exist.
std::optional<common::Target> find_bright(std::optional<vision::ScreenTemplate>& templ,
                                          const cv::Mat& grey,
                                          const std::optional<common::Bounds>& rect,
                                          double threshold, std::uint8_t level);

// The rectangle clipped to the frame (nothing when empty).
std::optional<common::Bounds> clipped(const common::Bounds& rect, const cv::Mat& frame);

// The best model box of the label whose centre lies in the region, as a target.
std::optional<common::Target> best_candidate(std::span<const vision::ModelDetection> detections,
                                             std::string_view label, const common::Bounds& region);

// The box widened around a model candidate: from x - width / 2 over 2 widths and from
// y - height / 2 over 2 heights, clipped.
std::optional<common::Bounds> around_box(const common::Bounds& box, const cv::Mat& frame);

}  // namespace corvane::missions
