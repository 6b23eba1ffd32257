#pragma once
// Whether the battle-stats control shows: the run-screen controls take it as "in battle".

#include <opencv2/core.hpp>

#include "detector/gem_detector.hpp"

namespace corvane::detector {

// The floor a battle-stats match must pass, as the battle HUD search uses it.
inline constexpr double battle_stats_min_score = 0.9;

// The detector's battle-stats templates searched in the grey frame scaled to width 1080 (height in
// proportion, at least 1). False for an empty frame, a failed resize or no templates.
bool battle_stats_visible(const GemDetector& detector, const cv::Mat& grey);

}  // namespace corvane::detector
