#pragma once
// Multi-scale template matching with OpenCV's normalised correlation coefficient.
//
// Every operation here answers "no match" instead of failing: an empty image, an unusable template
// or any OpenCV error reads as nothing found, so callers never handle matcher errors. Its speed
// comes from sharing work: the half-size prefilter and the clear full-size misses are scored
// against one spectrum per image, each size once per image within the caller's thread budget, and a
// size's full-size check is queued as soon as its prefilter lets it through.
//
// The vision unit also holds badges, colour prefilters, region OCR, the scale cache, the backend
// report and the detector-fallback hook; images from outside reach OpenCV only through png_image.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "vision/scaled_copies.hpp"
#include "vision/spectral_correlation.hpp"

namespace corvane::vision {

class JobQueue;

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
// by every sweep over the image, from any thread, with the half-size prefilter's scores: each
// template size is scored once per image, whichever sweep or scale asks first (or
// prepare_prefilters ahead of them). The spectra of both sizes are shared the same way. The image
// must outlive it. `threads` is how many of the pool's threads the full-size scores a sweep asks
// for may take side by side (a matchTemplate run in strips of rows, a full-size check in bands),
// with the same scores; 1 makes them on the asking thread.
class HalvedImage {
public:
    explicit HalvedImage(const cv::Mat& image, std::size_t threads = 1)
        : image_(image), threads_(threads) {}
    ~HalvedImage();
    HalvedImage(const HalvedImage&) = delete;
    HalvedImage& operator=(const HalvedImage&) = delete;

    const cv::Mat& image() const { return image_; }
    // The half-size copy; nullptr when it cannot be made.
    const cv::Mat* half() const;

    // The best score of `copies.half` over the half-size copy (the half copy must exist), as
    // matchTemplate would give it; nothing when the half template is unusable or larger, or no
    // score can be had. Counted as a half-size match of this thread when a score is looked for.
    std::optional<double> prefilter_score(const std::shared_ptr<const ScaledCopies>& copies) const;
    // The same without counting, for work done ahead of the sweeps.
    std::optional<double> uncounted_prefilter_score(
        const std::shared_ptr<const ScaledCopies>& copies) const;

    // True when `copies.scaled` clearly scores below `floor` everywhere on the full-size image,
    // by the shared-spectrum score (made once per size) with a margin far above its rounding;
    // false whenever only matchTemplate itself can tell (also for small images, where it is
    // cheap, and unusable templates).
    bool clearly_below(const std::shared_ptr<const ScaledCopies>& copies, double floor) const;
    // The shared-spectrum best score of `copies.scaled` on the full-size image, made once (its
    // bands up to `threads` side by side, the calling thread being one); nothing when it cannot
    // be had.
    std::optional<double> full_size_best(const std::shared_ptr<const ScaledCopies>& copies,
                                         std::size_t threads = 1) const;
    // full_size_best of each of `sizes` not made yet, the template of each size transformed once
    // and the bands of all of them scored side by side within `threads` (the calling thread
    // being one). A size whose work failed on another thread is left to be made when asked for.
    void make_full_size_bests(std::span<const std::shared_ptr<const ScaledCopies>> sizes,
                              std::size_t threads) const;
    // The half-size copy's window sums and the spectra that half templates of these heights are
    // scored against, made now up to `threads` side by side (work done ahead: a failure leaves
    // them to be made on use).
    void prepare_half_spectra(std::span<const int> half_rows, std::size_t threads) const;
    // Makes on this thread the template's share of full_size_best of `copies` and adds to
    // `queue` one job per band, the last of which stores the score; nothing when the score is
    // made or being made. A failure leaves the size unmade when `ahead`, else without a score.
    void add_full_size_check(JobQueue& queue, const std::shared_ptr<const ScaledCopies>& copies,
                             bool ahead) const;

    // The best window of matchTemplate with `copies.scaled` over the full-size image (its score
    // and top-left corner), run once per size however often it is asked; nothing when the
    // template is unusable or larger than the image, or OpenCV fails. Counted as a full-size
    // match of this thread when asked of a usable template that fits.
    struct WindowScore {
        double score = 0.0;
        cv::Point location;
    };
    std::optional<WindowScore> full_match(const std::shared_ptr<const ScaledCopies>& copies) const;
    // The same without counting, for work done ahead of the sweeps.
    std::optional<WindowScore> uncounted_full_match(
        const std::shared_ptr<const ScaledCopies>& copies) const;

    // What is made for a size so far, each score as it is given when asked for (an outer
    // nothing: not made yet), so that work ahead can be planned on what is known.
    struct MadeScores {
        std::optional<std::optional<double>> half;
        std::optional<std::optional<double>> full;
        std::optional<std::optional<WindowScore>> match;
    };
    MadeScores made_scores(const std::shared_ptr<const ScaledCopies>& copies) const;

private:
    struct SizeScores {
        std::shared_ptr<const ScaledCopies> copies;
        bool half_made = false;
        std::optional<double> half;
        bool full_started = false;  // its check's jobs are queued
        bool full_made = false;
        std::optional<double> full;
        bool match_made = false;
        std::optional<WindowScore> match;
    };

    const CorrelationImage* correlation() const;
    const CorrelationImage* full_correlation() const;
    SizeScores* scores_of(const std::shared_ptr<const ScaledCopies>& copies) const;

    const cv::Mat& image_;
    const std::size_t threads_;
    mutable std::once_flag made_;
    mutable cv::Mat half_;
    mutable bool failed_ = false;
    mutable std::once_flag correlation_made_;
    mutable std::unique_ptr<CorrelationImage> correlation_;
    mutable std::once_flag full_correlation_made_;
    mutable std::unique_ptr<CorrelationImage> full_correlation_;
    mutable std::mutex scores_mutex_;
    mutable std::vector<std::unique_ptr<SizeScores>> scores_;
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

// The size a sweep tries `templ` at for scale `s` over an image of `image_size`; nothing for a
// scale outside 0.1 .. 4, a size under 3 px or one larger than the image.
std::optional<cv::Size> sweep_size(const cv::Mat& templ, double s, cv::Size image_size);

// One template, the scales a sweep over `image` is about to try and the lowest threshold it will
// try them with.
struct PrefilterWork {
    const cv::Mat* templ = nullptr;
    std::vector<double> scales;
    double threshold = 0.0;
};
// Makes the half-size prefilter scores of every size the sweeps will try, and the shared-spectrum
// full-size score of each size the prefilter lets through, up to `threads` side by side (the
// calling thread is one), so that the sweeps that follow, in whatever order their rules take
// them, find the scores made. Work a sweep then skips costs time only; the results do not change.
// With one thread nothing is done ahead.
void prepare_prefilters(const HalvedImage& image, std::span<const PrefilterWork> work,
                        std::size_t threads);

// As prepare_prefilters for a labelled search that sweeps `work` in order, each template from
// the floor the hits before it leave: after the prefilters, in rounds side by side, only the
// full-size checks and matchTemplate runs that the sweeps reach on what the rounds before made
// known (a check not made yet counted as a miss), so that the sizes after a sweep's early stop
// and those a raised floor rules out are not scored. With one thread nothing is done ahead.
void prepare_labelled_search(const HalvedImage& image, std::span<const PrefilterWork> work,
                             std::size_t threads);

// Work over one of many images.
struct ImageWork {
    const HalvedImage* image = nullptr;
    PrefilterWork work;
};
// As prepare_prefilters over several images at once, and beyond it the matchTemplate run of
// every size that neither the prefilter nor the shared spectrum rules out at the work's
// threshold, so that sweeps over many small images (which then only replay what was made) run
// side by side. With one thread nothing is done ahead.
void prepare_matches(std::span<const ImageWork> work, std::size_t threads);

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
