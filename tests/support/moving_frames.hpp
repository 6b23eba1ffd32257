#pragma once
// Drawn templates and battle frames for the moving-gem tracker's tests and benchmark: the
// battle-stats panel, a magenta gem, dark textured battlefields with the panel in the right quarter
// and gems pasted where a case wants them.

#include <cmath>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace corvane::test {

// The battle-stats panel: grey blocks of about 6 px inside a border, never flat.
inline cv::Mat stats_template() {
    cv::Mat t(40, 100, CV_8UC1);
    cv::RNG rng(17);
    for (int y = 0; y < 40; y += 6)
        for (int x = 0; x < 100; x += 6)
            cv::rectangle(t, cv::Rect(x, y, 6, 6), cv::Scalar(rng.uniform(60, 200)), cv::FILLED);
    cv::rectangle(t, cv::Rect(0, 0, 100, 40), cv::Scalar(240), 2);
    return t;
}

// A 32 x 32 magenta square (HSV hue about 156) with a white highlight, in a black margin.
inline cv::Mat gem_template() {
    cv::Mat t(44, 44, CV_8UC3, cv::Scalar(0, 0, 0));
    cv::rectangle(t, cv::Rect(6, 6, 32, 32), cv::Scalar(200, 0, 255), cv::FILLED);
    cv::rectangle(t, cv::Rect(10, 10, 7, 5), cv::Scalar(255, 255, 255), cv::FILLED);
    return t;
}

// Seeded dark noise around (30, 30, 40), the battlefield without anything on it.
inline cv::Mat dark_field(int width, int height, unsigned seed = 5) {
    cv::Mat frame(height, width, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(frame, cv::RNG::NORMAL, cv::Scalar(30, 30, 40), cv::Scalar(6, 6, 6));
    return frame;
}

// The panel at `size` pixels, interpolated as the matcher sizes its templates (area when
// shrinking, cubic otherwise), on a grey or BGR frame with its top-left corner at (x, y).
inline void paste_stats(cv::Mat& frame, cv::Size size, int x, int y) {
    const cv::Mat stats = stats_template();
    cv::Mat sized;
    cv::resize(stats, sized, size, 0, 0,
               size.width < stats.cols ? cv::INTER_AREA : cv::INTER_CUBIC);
    if (frame.channels() == 3)
        cv::cvtColor(sized, sized, cv::COLOR_GRAY2BGR);
    sized.copyTo(frame(cv::Rect(x, y, sized.cols, sized.rows)));
}

// Dark textured battlefield, 1080 x 2400, with the HUD patch (scaled by `hud_scale`) in the right
// quarter at y = hud_y x height.
inline cv::Mat battle_frame(double hud_scale = 1.0, bool with_hud = true, double hud_y = 0.30) {
    cv::Mat frame = dark_field(1080, 2400);
    if (with_hud) {
        cv::Mat stats;
        cv::resize(stats_template(), stats, cv::Size(), hud_scale, hud_scale, cv::INTER_CUBIC);
        cv::Mat stats_bgr;
        cv::cvtColor(stats, stats_bgr, cv::COLOR_GRAY2BGR);
        const int top = static_cast<int>(hud_y * 2400) - stats.rows / 2;
        stats_bgr.copyTo(frame(cv::Rect(1080 - stats.cols - 20, top, stats.cols, stats.rows)));
    }
    return frame;
}

// Pastes the gem template, rotated by `degrees` and scaled, centred at (cx, cy).
inline void paste_gem(cv::Mat& frame, int cx, int cy, double degrees = 0.0, double scale = 1.0) {
    cv::Mat gem = gem_template();
    if (scale != 1.0)
        cv::resize(gem, gem, cv::Size(), scale, scale, cv::INTER_CUBIC);
    if (degrees != 0.0) {
        const cv::Mat rotation =
            cv::getRotationMatrix2D(cv::Point2f(gem.cols * 0.5f, gem.rows * 0.5f), degrees, 1.0);
        cv::warpAffine(gem, gem, rotation, gem.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    }
    gem.copyTo(frame(cv::Rect(cx - gem.cols / 2, cy - gem.rows / 2, gem.cols, gem.rows)));
}

inline cv::Mat grey_of(const cv::Mat& bgr) {
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    return grey;
}

}  // namespace corvane::test
