#pragma once
// Two small recognitions of the worker bodies: which menu page is open over the game (a button
// back to the game in the bottom third, then a known heading in the top third), and every box
// the detector model labelled as a moving gem.

#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "automations/frame.hpp"
#include "engine/runtime/heading_templates.hpp"
#include "game_state/scene.hpp"
#include "vision/model_detection.hpp"

namespace corvane::engine::runtime {

// The scene of the first heading found over `grey`, or none. With model detections the model
// alone decides about the return button ("return_to_game"); without, the return templates do.
// Headings are always matched as templates. Frames under 200 x 300 pixels give none.
std::optional<game_state::Scene> menu_scene_from_heading(
    HeadingTemplates& templates, const cv::Mat& grey,
    const automations::FrameDetections& detections);
// Over the process-wide heading set.
std::optional<game_state::Scene> menu_scene_from_heading(
    const cv::Mat& grey, const automations::FrameDetections& detections);

// The model's "moving_gem" boxes over the whole of `image`, best first.
std::vector<vision::ModelCandidate> moving_gem_candidates(
    const cv::Mat& image, const std::vector<vision::ModelDetection>& detections);

}  // namespace corvane::engine::runtime
