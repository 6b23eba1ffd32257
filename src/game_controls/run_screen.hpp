#pragma once
// The run-screen observer: what can be tapped during and right after a battle (the in-run menu, the
// exit and end-round buttons, the exit dialog, the finished run's retry, and the nuke and Demon
// Mode buttons with their readiness). With the detector model's detections it takes the buttons
// from their boxes and confirms dialogs by template; without them it matches templates. No failure
// leaves it: a failed crop or match reads as not found.

#include <optional>

#include <opencv2/core.hpp>

#include "game_state/run_screen.hpp"
#include "missions/missions_reader.hpp"
#include "missions/records.hpp"

namespace corvane::game_controls {

// `in_battle`: the battle marker shows; `read_controls`: look for the nuke and Demon Mode buttons.
// Nothing for a frame under 200 x 300 or one that shows none of the battle, the results and the
// exit dialog's surrender.
std::optional<game_state::RunScreen> observe_run_screen(
    const cv::Mat& colour, const cv::Mat& grey, bool in_battle,
    const std::optional<missions::MissionsScreen>& missions, bool read_controls,
    const missions::Detections& detections);

}  // namespace corvane::game_controls
