#pragma once
// Frames for the vision tests, drawn with OpenCV from the small templates in tests/fixtures/vision:
// seeded noise, templates resized at known scales (the matcher's own interpolation) and pasted at
// known places, dimmed copies for greyed-out buttons.

#include <cmath>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace corvane::test {

inline cv::Mat load_fixture(const std::string& name, int mode = cv::IMREAD_GRAYSCALE) {
    return cv::imread(std::string(CORVANE_VISION_FIXTURES) + "/" + name, mode);
}

inline std::string fixture_path(const std::string& name) {
    return std::string(CORVANE_VISION_FIXTURES) + "/" + name;
}

// Uniform grey noise in [lo, hi).
inline cv::Mat noise_frame(int width, int height, unsigned seed, int lo = 0, int hi = 160) {
    cv::Mat frame(height, width, CV_8UC1);
    cv::RNG rng(seed);
    rng.fill(frame, cv::RNG::UNIFORM, lo, hi);
    return frame;
}

// The template at `scale`, sized and interpolated as the matcher sizes it.
inline cv::Mat resized(const cv::Mat& templ, double scale) {
    if (scale == 1.0)
        return templ.clone();
    cv::Mat out;
    const int w = static_cast<int>(std::lround(templ.cols * scale));
    const int h = static_cast<int>(std::lround(templ.rows * scale));
    cv::resize(templ, out, cv::Size(w, h), 0, 0, scale < 1.0 ? cv::INTER_AREA : cv::INTER_CUBIC);
    return out;
}

inline void paste(cv::Mat& frame, const cv::Mat& image, int x, int y) {
    image.copyTo(frame(cv::Rect(x, y, image.cols, image.rows)));
}

// A greyed-out copy: same pattern, a third of the brightness.
inline cv::Mat dimmed(const cv::Mat& image, double gain = 0.3) {
    cv::Mat out;
    image.convertTo(out, -1, gain, 0);
    return out;
}

// The image with seeded Gaussian noise added, to pull its best score below a limit.
inline cv::Mat with_noise(const cv::Mat& image, double sigma, unsigned seed) {
    cv::Mat noise(image.size(), CV_16SC1);
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::NORMAL, 0, sigma);
    cv::Mat wide;
    image.convertTo(wide, CV_16SC1);
    wide += noise;
    cv::Mat out;
    wide.convertTo(out, CV_8UC1);
    return out;
}

}  // namespace corvane::test
