#pragma once
// Reading a frame wider than 720 pixels at width 720: the working size, the detector's boxes
// carried into it, and the found boxes carried back to the frame.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <opencv2/core.hpp>

#include "common/geometry.hpp"
#include "common/target.hpp"
#include "vision/model_detection.hpp"

namespace corvane::missions {

// Each detection with x and width multiplied by sx and y and height by sy, rounded to the pixel
// (halves away from zero, saturated, NaN to 0); label and score kept, order and count kept.
std::vector<vision::ModelDetection> scale_detections(
    std::span<const vision::ModelDetection> detections, double sx, double sy);

// A W x H frame read at 720 x d, d = (H * 720 + W / 2) / W in integer arithmetic.
struct WidthNormalisation {
    std::int32_t frame_width = 0;
    std::int32_t frame_height = 0;
    std::int32_t working_height = 0;

    double sx() const { return 720.0 / frame_width; }
    double sy() const { return static_cast<double>(working_height) / frame_height; }

    // From the 720-wide frame back to the frame: x and width by W / 720, y and height by H / d.
    common::Bounds scale_back(const common::Bounds& box) const;
    common::Target scale_back(const common::Target& target) const;
    std::optional<common::Target> scale_back(const std::optional<common::Target>& target) const;
    std::optional<common::Bounds> scale_back(const std::optional<common::Bounds>& box) const;
};

inline constexpr std::int32_t working_width = 720;

// The working size of a frame (both sides at least 1 pixel).
WidthNormalisation width_normalisation(std::int32_t frame_width, std::int32_t frame_height);

// A frame resized to the working size with area interpolation; nothing when the resize fails or
// the working height is 0.
std::optional<cv::Mat> resize_to_working(const cv::Mat& frame, const WidthNormalisation& norm);

}  // namespace corvane::missions
