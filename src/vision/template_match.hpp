#pragma once
// Multi-scale template matching with OpenCV's normalised correlation coefficient.
//
// Every operation here answers "no match" instead of failing: an empty image, an unusable
// template or any OpenCV error reads as nothing found, so callers never handle matcher errors.

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include <opencv2/core.hpp>

namespace corvane::vision {

// One hit of a multi-scale search; x, y is the centre (best window's top-left plus half the
// scaled template's size, halves truncated).
struct TemplateMatch {
    double scale = 0.0;
    double score = 0.0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Best window of a single matchTemplate run: score and centre.
struct PointMatch {
    double score = 0.0;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// A hit with the size of the scaled template that found it.
struct BoxMatch {
    double score = 0.0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Non-empty, at least 3 x 3 and not of one grey level; a flat template never matches.
bool template_usable(const cv::Mat& templ);

// One matchTemplate pass. `width` and `height` are the template's own size (they give the centre
// offset); a maximum equal to `floor` is a hit, a non-finite maximum is not.
std::optional<PointMatch> match_template_once(const cv::Mat& image, const cv::Mat& templ,
                                              std::int32_t width, std::int32_t height,
                                              double floor);

// The scales a sweep tries for a frame of this size ratio: 9 without a height ratio, 17 with one.
// Duplicates stay in the list; the sweep skips sizes it has already tried.
std::vector<double> scale_candidates(double width_ratio,
                                     std::optional<double> height_ratio = std::nullopt);

// A searched image and its half-size copy (area interpolation), made on first use and then shared
// by every sweep over the image, from any thread. The image must outlive it.
class HalvedImage {
public:
    explicit HalvedImage(const cv::Mat& image) : image_(image) {}
    HalvedImage(const HalvedImage&) = delete;
    HalvedImage& operator=(const HalvedImage&) = delete;

    const cv::Mat& image() const { return image_; }
    // The half-size copy; nullptr when it cannot be made.
    const cv::Mat* half() const;

private:
    const cv::Mat& image_;
    mutable std::once_flag made_;
    mutable cv::Mat half_;
    mutable bool failed_ = false;
};

// Sweeps the scales in order with a half-size prefilter; the running floor rises with every hit,
// so the best-scoring scale wins and a later scale wins a tie. A score of 0.97 ends the sweep.
std::optional<TemplateMatch> match_template_scales(const cv::Mat& image, const cv::Mat& templ,
                                                   double threshold,
                                                   std::span<const double> scales);
// The same sweep with the half-size copy taken from (and kept in) `image`.
std::optional<TemplateMatch> match_template_scales(const HalvedImage& image, const cv::Mat& templ,
                                                   double threshold,
                                                   std::span<const double> scales);

// Whole-image searches over the 9 scales of a width ratio.
std::optional<PointMatch> find_template_scaled(const cv::Mat& image, const cv::Mat& templ,
                                               double threshold, double width_ratio);
std::optional<BoxMatch> find_template_box(const cv::Mat& image, const cv::Mat& templ,
                                          double threshold, double width_ratio);
// Whole-image search for a template cut from a 1080 x 2340 screen (17 scales).
std::optional<PointMatch> find_template_ref1080(const cv::Mat& image, const cv::Mat& templ,
                                                double threshold);

// How many matchTemplate runs and half images this thread has made, so tests can see which
// work a sweep skipped.
struct MatchCallCounts {
    std::uint64_t full_size = 0;    // matchTemplate on the searched image (or a crop of it)
    std::uint64_t half_size = 0;    // matchTemplate on a half-size image
    std::uint64_t half_images = 0;  // half-size copies of the searched image made
};
MatchCallCounts match_call_counts();
void reset_match_call_counts();

namespace detail {
// Counted matchTemplate + minMaxLoc for the other vision files; throws cv::Exception.
double best_correlation(const cv::Mat& image, const cv::Mat& templ, bool half_size,
                        cv::Point* location);
void count_half_image();
// Adds counts made on a helper thread to this thread's, so work done on its behalf is seen.
void add_match_call_counts(const MatchCallCounts& counts);
}  // namespace detail

}  // namespace corvane::vision
