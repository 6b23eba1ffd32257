/*
 * Searches one image for the best hit among several templates and can warm the image's score cache
 * beforehand. Each entry becomes a list of scales, which match_template_scales sweeps under a
 * floor shared by the whole list. The preparing paths build their work from the same scales, so
 * the scores they leave in the HalvedImage are the ones the sweeps look up. Preparation has to
 * come before the search to save anything, and it does not change the result.
 */
#include "vision/template_entry.hpp"

#include <opencv2/imgproc.hpp>

#include "vision/template_match.hpp"

namespace corvane::vision {

std::optional<LabelledMatch> find_template_entry(const cv::Mat& image,
                                                 std::span<const TemplateEntry> entries,
                                                 double threshold, bool scale_to_frame) {
    const HalvedImage halved(image);
    // The thread count stays at its default of one, so nothing is made ahead for this short-lived
    // copy.
    return find_template_entry(halved, entries, threshold, scale_to_frame);
}

namespace {

std::vector<double> entry_scales(const TemplateEntry& entry, const cv::Mat& image,
                                 bool scale_to_frame) {
    if (!entry.reference_width && !scale_to_frame)
        return {1.0};
    // A 720-pixel-wide frame and no reference width give a base scale of 720 / 1080, about 0.67.
    const double ref_w = entry.reference_width ? *entry.reference_width : 1080.0;
    std::optional<double> height_ratio;
    if (entry.reference_height)
        height_ratio = image.rows / double(*entry.reference_height);
    // With a height ratio the sweep has 17 candidates instead of 9, tried in list order.
    return scale_candidates(image.cols / ref_w, height_ratio);
}

}  // namespace

std::optional<LabelledMatch> find_template_entry(const HalvedImage& halved,
                                                 std::span<const TemplateEntry> entries,
                                                 double threshold, bool scale_to_frame,
                                                 std::size_t threads) {
    const cv::Mat& image = halved.image();
    if (threads > 1) {
        std::vector<PrefilterWork> work;
        work.reserve(entries.size());
        for (const auto& entry : entries)
            work.push_back({&entry.image, entry_scales(entry, image, scale_to_frame), threshold});
        prepare_labelled_search(halved, work, threads);
    }
    double floor = threshold;
    std::optional<LabelledMatch> best;
    for (const auto& entry : entries) {
        const std::vector<double> scales = entry_scales(entry, image, scale_to_frame);
        const auto m = match_template_scales(halved, entry.image, floor, scales);
        if (!m)
            continue;
        best =
            LabelledMatch{entry.gem_amount, entry.label, m->score, m->x, m->y, m->width, m->height};
        // With a threshold of 0.8 and a hit at 0.9, the next entry must reach 0.9, and its
        // prefilter limit rises from 0.5 to 0.6.
        floor = m->score;
    }
    return best;
}

void prepare_entry_searches(std::span<const EntrySearch> searches, double threshold,
                            bool scale_to_frame, std::size_t threads) {
    if (threads <= 1)
        return;
    std::vector<ImageWork> work;
    work.reserve(searches.size());
    for (const EntrySearch& search : searches) {
        if (search.image == nullptr || search.entry == nullptr)
            continue;
        // The work points into the caller's entries, which must stay alive until prepare_matches
        // returns.
        work.push_back(
            {search.image,
             {&search.entry->image,
              entry_scales(*search.entry, search.image->image(), scale_to_frame), threshold}});
    }
    prepare_matches(work, threads);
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
    // The reference sizes stay unset, so without scale_to_frame the copy is searched at scale 1.0
    // only.
    out.label = entry.label;
    out.image = resized;
    out.width = resized.cols;
    out.height = resized.rows;
    return out;
}

}  // namespace corvane::vision
