#pragma once
// Frames for the vision and screen-reader tests, drawn with OpenCV: seeded noise, templates resized
// at known scales (the matcher's own interpolation) and pasted at known places, dimmed copies for
// greyed-out buttons, and whole screens composed of named templates with notification badges.

#include <algorithm>
#include <cmath>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/geometry.hpp"
// The fixture folder is a path of the including target's own, where it names one.
#if __has_include("test_paths.hpp")
#include "test_paths.hpp"
#endif

namespace corvane::test {

#ifdef CORVANE_VISION_FIXTURES
// The small templates of tests/fixtures/vision (targets that define the folder).
inline cv::Mat load_fixture(const std::string& name, int mode = cv::IMREAD_GRAYSCALE) {
    return cv::imread(std::string(CORVANE_VISION_FIXTURES) + "/" + name, mode);
}

inline std::string fixture_path(const std::string& name) {
    return std::string(CORVANE_VISION_FIXTURES) + "/" + name;
}
#endif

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

// A game screen for the reader tests: a dark colour frame (BGR) on which templates are pasted at
// the size the matcher looks for them first (frame width / the template's reference width), with
// badge-red dots and strict badges (a red disc holding a small white glyph) drawn beside them.
class ScreenFrame {
public:
    ScreenFrame(int width, int height, unsigned seed = 7) {
        const cv::Mat grey = noise_frame(width, height, seed, 0, 40);
        cv::cvtColor(grey, colour_, cv::COLOR_GRAY2BGR);
    }

    int width() const { return colour_.cols; }
    int height() const { return colour_.rows; }
    double scale_for(int reference_width) const {
        return static_cast<double>(colour_.cols) / reference_width;
    }

    // Pastes the grey template, scaled for its reference width, with its top-left corner at (x, y);
    // the pasted box. The template must fit.
    common::Bounds paste(const cv::Mat& templ, int reference_width, int x, int y) {
        const cv::Mat sized = resized(templ, scale_for(reference_width));
        cv::Mat bgr;
        cv::cvtColor(sized, bgr, cv::COLOR_GRAY2BGR);
        bgr.copyTo(colour_(cv::Rect(x, y, bgr.cols, bgr.rows)));
        return common::Bounds{x, y, bgr.cols, bgr.rows};
    }

    // A filled disc of badge red (R 230, G 40, B 40).
    void badge_dot(int cx, int cy, int radius) {
        cv::circle(colour_, cv::Point(cx, cy), radius, cv::Scalar(40, 40, 230), -1, cv::LINE_8);
    }

    // A badge that the strict scan accepts: a red disc holding a small white square glyph.
    void strict_badge(int cx, int cy, int radius = 8) {
        badge_dot(cx, cy, radius);
        const int glyph = std::max(3, radius * 3 / 8);
        cv::rectangle(colour_, cv::Rect(cx - glyph / 2, cy - glyph / 2, glyph, glyph),
                      cv::Scalar(255, 255, 255), -1);
    }

    // A filled rectangle of one grey value, for text bands and bright areas.
    void fill(const common::Bounds& box, int value) {
        cv::rectangle(colour_, cv::Rect(box.x, box.y, box.width, box.height),
                      cv::Scalar(value, value, value), -1);
    }

    cv::Mat& colour() { return colour_; }
    const cv::Mat& colour() const { return colour_; }
    cv::Mat grey() const {
        cv::Mat out;
        cv::cvtColor(colour_, out, cv::COLOR_BGR2GRAY);
        return out;
    }

private:
    cv::Mat colour_;
};

}  // namespace corvane::test
