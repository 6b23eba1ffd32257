#pragma once
// Configured templates of the gem detector and the search over a list of them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <opencv2/core.hpp>

#include "vision/template_match.hpp"

namespace corvane::vision {

// One configured template. `half_image` is only filled for rotated moving-gem variants.
struct TemplateEntry {
    std::optional<std::uint64_t> gem_amount;
    std::string label;
    std::optional<std::int32_t> reference_width;
    std::optional<std::int32_t> reference_height;  // the frame size the template was cut at
    cv::Mat image;                                 // grey
    cv::Mat half_image;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool in_between_angle = false;
};

// The best hit over a list of entries; x, y is the centre.
struct LabelledMatch {
    std::optional<std::uint64_t> gem_amount;
    std::string label;
    double score = 0.0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Matches every entry over its scales with a floor that rises with each hit; a later entry wins a
// tie. Without `scale_to_frame`, an entry that has no reference width is tried at its own size.
std::optional<LabelledMatch> find_template_entry(const cv::Mat& image,
                                                 std::span<const TemplateEntry> entries,
                                                 double threshold, bool scale_to_frame);
// The same search with the half-size copy taken from (and kept in) `image`. With `threads` above
// one, the scores its sweeps reach are made side by side first (prepare_labelled_search; the
// search itself and its result stay as they are).
std::optional<LabelledMatch> find_template_entry(const HalvedImage& image,
                                                 std::span<const TemplateEntry> entries,
                                                 double threshold, bool scale_to_frame,
                                                 std::size_t threads = 1);

// One entry to be searched for on one image.
struct EntrySearch {
    const HalvedImage* image = nullptr;
    const TemplateEntry* entry = nullptr;
};
// Makes ahead, up to `threads` side by side, what find_template_entry over each image with its
// entry and a floor of at least `threshold` will ask for: the prefilter scores and the
// matchTemplate runs the prefilter and the shared spectrum let through, so that the searches
// that follow, one after the other as before, only read them. Their results stay as they are.
void prepare_entry_searches(std::span<const EntrySearch> searches, double threshold,
                            bool scale_to_frame, std::size_t threads);

// A copy resized by `factor` (cubic) with the label only; nothing when the resize fails.
std::optional<TemplateEntry> scaled_template(const TemplateEntry& entry, double factor);

}  // namespace corvane::vision
