#include "vision/template_entry.hpp"

#include <opencv2/imgproc.hpp>

#include "vision/template_match.hpp"

namespace corvane::vision {

std::optional<LabelledMatch> find_template_entry(const cv::Mat& image,
                                                 std::span<const TemplateEntry> entries,
                                                 double threshold, bool scale_to_frame) {
    const HalvedImage halved(image);
    return find_template_entry(halved, entries, threshold, scale_to_frame);
}

std::optional<LabelledMatch> find_template_entry(const HalvedImage& halved,
                                                 std::span<const TemplateEntry> entries,
                                                 double threshold, bool scale_to_frame) {
    const cv::Mat& image = halved.image();
    double floor = threshold;
    std::optional<LabelledMatch> best;
    for (const auto& entry : entries) {
        std::vector<double> scales;
        if (!entry.reference_width && !scale_to_frame) {
            scales = {1.0};
        } else {
            const double ref_w = entry.reference_width ? *entry.reference_width : 1080.0;
            std::optional<double> height_ratio;
            if (entry.reference_height)
                height_ratio = image.rows / double(*entry.reference_height);
            scales = scale_candidates(image.cols / ref_w, height_ratio);
        }
        const auto m = match_template_scales(halved, entry.image, floor, scales);
        if (!m)
            continue;
        best =
            LabelledMatch{entry.gem_amount, entry.label, m->score, m->x, m->y, m->width, m->height};
        floor = m->score;
    }
    return best;
}

std::optional<TemplateEntry> scaled_template(const TemplateEntry& entry, double factor) {
    cv::Mat resized;
    try {
        cv::resize(entry.image, resized, cv::Size(), factor, factor, cv::INTER_CUBIC);
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    if (resized.empty())
        return std::nullopt;
    TemplateEntry out;
    out.label = entry.label;
    out.image = resized;
    out.width = resized.cols;
    out.height = resized.rows;
    return out;
}

}  // namespace corvane::vision
