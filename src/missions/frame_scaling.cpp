/*
 * Converts between a frame's own pixels and a working copy 720 pixels wide. width_normalisation
 * works out the copy's height, resize_to_working makes the copy, scale_detections moves detector
 * boxes by the factors given, and the scale_back overloads return found boxes to the frame. Use
 * one WidthNormalisation for the resize and the way back, since both depend on its stored height.
 */
#include "missions/frame_scaling.hpp"

#include <opencv2/imgproc.hpp>

namespace corvane::missions {

std::vector<vision::ModelDetection> scale_detections(
    std::span<const vision::ModelDetection> detections, double sx, double sy) {
    std::vector<vision::ModelDetection> scaled;
    scaled.reserve(detections.size());
    for (const auto& d : detections) {
        scaled.push_back(vision::ModelDetection{
            d.label, d.score, common::round_to_pixel(d.x * sx), common::round_to_pixel(d.y * sy),
            common::round_to_pixel(d.w * sx), common::round_to_pixel(d.h * sy)});
    }
    return scaled;
}

WidthNormalisation width_normalisation(std::int32_t frame_width, std::int32_t frame_height) {
    const std::int64_t w = frame_width;
    const std::int64_t h = frame_height;
    // Adding w / 2 rounds to the nearest pixel: 1080 x 2400 gives (1728000 + 540) / 1080 = 1600.
    const std::int64_t d = w > 0 ? (h * working_width + w / 2) / w : 0;
    return WidthNormalisation{frame_width, frame_height, static_cast<std::int32_t>(d)};
}

common::Bounds WidthNormalisation::scale_back(const common::Bounds& box) const {
    const double bx = static_cast<double>(frame_width) / working_width;
    // Taken from the rounded working height, so it can differ slightly from bx.
    const double by = static_cast<double>(frame_height) / working_height;
    return common::Bounds{common::round_to_pixel(box.x * bx), common::round_to_pixel(box.y * by),
                          common::round_to_pixel(box.width * bx),
                          common::round_to_pixel(box.height * by)};
}

common::Target WidthNormalisation::scale_back(const common::Target& target) const {
    return common::Target{scale_back(target.bounds), target.confidence};
}

std::optional<common::Target> WidthNormalisation::scale_back(
    const std::optional<common::Target>& target) const {
    if (!target)
        return std::nullopt;
    return scale_back(*target);
}

std::optional<common::Bounds> WidthNormalisation::scale_back(
    const std::optional<common::Bounds>& box) const {
    if (!box)
        return std::nullopt;
    return scale_back(*box);
}

std::optional<cv::Mat> resize_to_working(const cv::Mat& frame, const WidthNormalisation& norm) {
    // A very flat frame rounds to height 0, as 3000 x 1 does: (720 + 1500) / 3000.
    if (norm.working_height < 1 || frame.empty())
        return std::nullopt;
    try {
        cv::Mat out;
        cv::resize(frame, out, cv::Size(working_width, norm.working_height), 0, 0, cv::INTER_AREA);
        return out;
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
}

}  // namespace corvane::missions
