#pragma once
// The three ways the static-recognition worker looks for a static gem button: re-finding an
// earlier hit, searching the whole frame, and confirming a box the detector model proposed.
// None reports an error: OpenCV failures and empty boxes read as no match.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <opencv2/core.hpp>

#include "common/geometry.hpp"
#include "detector/gem_detector.hpp"
#include "vision/template_entry.hpp"

namespace corvane::detector {

// Whole-frame search with the static templates; once the scale for this frame size is known, a
// cheap cached-scale pass decides whether the labelled sweep is worth running.
std::optional<vision::LabelledMatch> detect_static_gems(GemDetector& detector,
                                                        const cv::Mat& frame);
// The same with the thread budget given: the half-size prefilter scores of every size the pass
// may try are made up to `parallelism` at a time, and up to `parallelism` cached-scale lookups run
// side by side (0 or 1: everything one after the other); the plain form uses the
// size of the process's pool. The half-size frame is made once and shared by every template.
std::optional<vision::LabelledMatch> detect_static_gems(GemDetector& detector, const cv::Mat& frame,
                                                        std::size_t parallelism);

// Re-finds `candidate` (label, centre, size) near its place with the first static template of
// its label, at exactly the candidate's size.
std::optional<vision::LabelledMatch> match_static_template(const GemDetector& detector,
                                                           const cv::Mat& frame,
                                                           const vision::LabelledMatch& candidate);

// Confirms a model box by matching every static template at up to twelve widths derived from it.
std::optional<vision::LabelledMatch> scan_static_templates(const GemDetector& detector,
                                                           const cv::Mat& frame,
                                                           const common::Bounds& box);

// Candidate widths for a box over one template, ascending and without repeats, with the
// template's aspect ratio (width / height) that turns a width into a height.
struct CandidateWidths {
    std::vector<std::int32_t> widths;
    double aspect = 1.0;
};
CandidateWidths sorted_unique_candidates(std::int32_t box_width, std::int32_t box_height,
                                         const vision::TemplateEntry& entry);

// One template tried at a list of widths around a centre; heights are round(width / ratio).
struct WidthScan {
    const vision::TemplateEntry& entry;
    std::int32_t centre_x = 0;
    std::int32_t centre_y = 0;
    std::span<const std::int32_t> widths;
    double ratio = 1.0;
};
// The best hit over the widths (a later equal score wins).
std::optional<vision::LabelledMatch> scan_scales_static(const GemDetector& detector,
                                                        const cv::Mat& frame,
                                                        const WidthScan& scan);
// The first hit in width order.
std::optional<vision::LabelledMatch> first_scale_static(const GemDetector& detector,
                                                        const cv::Mat& frame,
                                                        const WidthScan& scan);

// Carries `best` over every static template at every candidate width of `box`: a lower score
// leaves it, an equal or higher one replaces it. Without templates `best` comes back unchanged.
std::optional<vision::LabelledMatch> best_static_match(const GemDetector& detector,
                                                       const cv::Mat& frame,
                                                       const common::Bounds& box,
                                                       std::optional<vision::LabelledMatch> best);

}  // namespace corvane::detector
