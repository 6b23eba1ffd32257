#pragma once
// The best normalised correlation coefficient (as TM_CCOEFF_NORMED scores it) of many templates
// against one image, with the work that depends only on the image done once: its spectrum and its
// window sums. Each template then costs one forward and one inverse transform and a pass over the
// windows that keeps only the maximum, where cv::matchTemplate redoes the image's share every call.
//
// Scores equal OpenCV's up to float rounding of the correlation (both transform in float); the
// matcher uses them only for the half-size prefilter, never as a reported score.

#include <cstdint>
#include <optional>

#include <opencv2/core.hpp>

namespace corvane::vision {

class CorrelationImage {
public:
    // An 8-bit single-channel image; throws cv::Exception when its spectrum cannot be made.
    explicit CorrelationImage(const cv::Mat& image);
    ~CorrelationImage();
    CorrelationImage(const CorrelationImage&) = delete;
    CorrelationImage& operator=(const CorrelationImage&) = delete;

    // The highest score over every window; nothing for a template that is empty, not 8-bit
    // single-channel or larger than the image. A template of one grey level scores 1, as in
    // OpenCV. Safe to call from several threads at once. Throws cv::Exception on an OpenCV error.
    std::optional<double> best_score(const cv::Mat& templ) const;

private:
    int cols_ = 0;
    int rows_ = 0;
    cv::Mat spectrum_;  // CV_32F, packed (CCS) forward transform of the zero-padded image
    cv::Mat sums_;      // CV_64F integral of the pixels
    cv::Mat squares_;   // CV_64F integral of the squared pixels
};

}  // namespace corvane::vision
