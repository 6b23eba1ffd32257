/*
 * Answers whether the battle-stats panel is on screen by bringing the frame to the width the
 * templates are searched at and running one template search; an OpenCV error counts as not
 * visible.
 */
#include "detector/battle_stats.hpp"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "vision/template_entry.hpp"

namespace corvane::detector {

bool battle_stats_visible(const GemDetector& detector, const cv::Mat& grey) {
    if (grey.empty() || grey.cols <= 0 || detector.battle_stats_templates.empty())
        return false;
    // The aspect ratio is kept: a 540x1200 frame gives 1200 * 1080 / 540 = 2400 rows. Clamping
    // precedes the cast so that it fits an int.
    const double height = std::round(static_cast<double>(grey.rows) * 1080.0 / grey.cols);
    const int scaled_height = static_cast<int>(std::clamp(height, 1.0, 1'000'000.0));
    cv::Mat scaled;
    try {
        cv::resize(grey, scaled, cv::Size(1080, scaled_height), 0, 0, cv::INTER_AREA);
    } catch (const cv::Exception&) {
        return false;
    }
    if (scaled.empty())
        return false;
    try {
        return vision::find_template_entry(scaled, detector.battle_stats_templates,
                                           battle_stats_min_score, false)
            .has_value();
    } catch (const cv::Exception&) {
        return false;
    }
}

}  // namespace corvane::detector
