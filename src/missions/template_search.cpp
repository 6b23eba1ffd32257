/*
 * Wraps the vision matchers so that absent templates and empty rectangles give no target instead
 * of being dereferenced. Rectangles come from the clipping helpers here, either straight from a
 * region or widened around a model's box, and their optional result can be passed to a search
 * unchecked.
 */
#include "missions/template_search.hpp"

#include "missions/regions.hpp"
#include "vision/region_tests.hpp"

namespace corvane::missions {

std::optional<common::Target> find_checked(std::optional<vision::ScreenTemplate>& templ,
                                           const cv::Mat& grey,
                                           const std::optional<common::Bounds>& rect,
                                           double threshold, std::uint8_t level) {
    if (!templ || !rect)
        return std::nullopt;
    return vision::match_in_rect_checked(*templ, grey, *rect, threshold, level);
}

std::optional<common::Target> find_bright(std::optional<vision::ScreenTemplate>& templ,
                                          const cv::Mat& grey,
                                          const std::optional<common::Bounds>& rect,
                                          double threshold, std::uint8_t level) {
    if (!templ || !rect)
        return std::nullopt;
    return vision::match_bright_level(*templ, grey, *rect, level, threshold);
}

std::optional<common::Bounds> clipped(const common::Bounds& rect, const cv::Mat& frame) {
    return clip_rect(rect.x, rect.y, rect.width, rect.height, frame.cols, frame.rows);
}

// The model's own box and score become the target; no template confirms them here.
std::optional<common::Target> best_candidate(std::span<const vision::ModelDetection> detections,
                                             std::string_view label, const common::Bounds& region) {
    const auto best = vision::best_label_candidate(detections, label, region);
    if (!best)
        return std::nullopt;
    return common::Target{best->box, best->score};
}

// A box {100, 200, 40, 60} gives x0 = 80 and y0 = 170, and the span runs to 160 and 290, so the
// box sits centred in an area twice its size. Near an edge the part outside the frame is cut off.
std::optional<common::Bounds> around_box(const common::Bounds& box, const cv::Mat& frame) {
    const std::int64_t x0 = std::int64_t{box.x} - box.width / 2;
    const std::int64_t y0 = std::int64_t{box.y} - box.height / 2;
    return clip_span(x0, y0, x0 + 2 * std::int64_t{box.width}, y0 + 2 * std::int64_t{box.height},
                     frame.cols, frame.rows);
}

}  // namespace corvane::missions
