#pragma once
// The best normalised correlation coefficient (as TM_CCOEFF_NORMED scores it) of many templates
// against one image, with the work that depends only on the image done once: its spectra and its
// window sums. Each template then costs one forward and one inverse transform and a pass over the
// windows that keeps only the maximum, where cv::matchTemplate redoes the image's share every call.
//
// A tall image is transformed in bands of rows that overlap by a template's height, each band's
// spectrum made on first use: a band's transforms stay in cache (a frame-sized one does not, and
// costs about twice as much per pixel), the template is transformed once at band size, and the
// bands of one template can be scored on several threads. Templates taller than the bands allow
// are scored against the whole image's spectrum.
//
// Scores equal OpenCV's up to float rounding of the correlation (both transform in float); the
// matcher uses them only for the half-size prefilter, never as a reported score.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include <opencv2/core.hpp>

namespace corvane::vision {

class CorrelationImage {
public:
    // An 8-bit single-channel image, which must outlive this; throws cv::Exception when it is
    // not one (and best_score throws when its window sums or a spectrum cannot be made).
    explicit CorrelationImage(const cv::Mat& image);
    ~CorrelationImage();
    CorrelationImage(const CorrelationImage&) = delete;
    CorrelationImage& operator=(const CorrelationImage&) = delete;

    // The highest score over every window; nothing for a template that is empty, not 8-bit
    // single-channel or larger than the image. A template of one grey level scores 1, as in
    // OpenCV. Safe to call from several threads at once. Throws cv::Exception on an OpenCV error.
    std::optional<double> best_score(const cv::Mat& templ) const;

    // The window sums every score reads, made on the first score otherwise: in bands of rows,
    // up to `threads` side by side (the calling thread being one). Throws cv::Exception when
    // they cannot be made.
    void make_window_sums(std::size_t threads) const;

    // The window sums and every spectrum that templates of these heights are scored against,
    // made now up to `threads` side by side (the calling thread being one) rather than on first
    // use, where parts started together would each wait for the one making them. Heights that
    // do not fit make no spectrum. Throws cv::Exception when the sums cannot be made; a spectrum
    // that fails is made on use.
    void make_shared_parts(std::span<const int> templ_rows, std::size_t threads) const;

    // How many parts the windows of `templ` are scored in (bands of rows, or 1 for the whole
    // image); 0 when best_score gives nothing.
    std::size_t part_count(const cv::Mat& templ) const;
    // The highest score over the windows of parts [first, last); the highest of all parts is
    // best_score's. Nothing as for best_score, or for an empty or out-of-range span of parts.
    std::optional<double> best_score(const cv::Mat& templ, std::size_t first,
                                     std::size_t last) const;

    // A template's own share of the scoring: its mean and norm, and its spectrum at the size of
    // the transforms its windows are scored with. Made once, it serves any of the template's
    // parts from any thread, so that parts scored side by side do not each transform it again.
    struct Prepared;
    // Nothing where best_score gives nothing. The result shares the template's pixels, which
    // must not change while it is used. Throws cv::Exception on an OpenCV error.
    std::shared_ptr<const Prepared> prepare(const cv::Mat& templ) const;
    std::size_t part_count(const Prepared& templ) const;
    // As best_score(templ, first, last) with the template's share already made.
    std::optional<double> best_score(const Prepared& templ, std::size_t first,
                                     std::size_t last) const;

private:
    struct Bands;
    const Bands* bands_for(int templ_rows) const;
    const Bands* bands_of_shape(std::size_t shape) const;
    const cv::Mat& band_spectrum(const Bands& bands, std::size_t band) const;
    const cv::Mat& whole_spectrum() const;

    const cv::Mat& image_;
    int cols_ = 0;
    int rows_ = 0;
    int padded_cols_ = 0;
    mutable std::once_flag whole_made_;
    mutable cv::Mat spectrum_;  // CV_32F, packed (CCS) forward transform of the zero-padded image
    mutable std::once_flag sums_made_;
    mutable cv::Mat sums_;     // CV_64F integral of the pixels
    mutable cv::Mat squares_;  // CV_64F integral of the squared pixels
    std::unique_ptr<Bands[]> bands_;
};

}  // namespace corvane::vision
