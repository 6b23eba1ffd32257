#pragma once
// The run-screen observer: what can be tapped during and right after a battle (the in-run menu,
// the exit and end-round buttons, the exit dialog, the finished run's retry, and the nuke and
// Demon Mode buttons with their readiness). With the detector model's detections it takes the
// buttons from their boxes and confirms dialogs by template; without them it matches templates.
// No failure leaves it: a failed crop or match reads as not found.
//
// What this unit holds: what can be tapped during and right after a battle: the run-screen observer
// observe_run_screen (one file per concern: dialogs and the exit button, the nuke, Demon Mode;
// template mode or the model's boxes) over its thirteen-file template set (run_screen_templates, a
// missions::TemplateSetInstance whose poisoned lock the next observation takes over), and the pure
// ring test ring_colour_test with its green_rule and pink_rule; the scene probe's production
// run_screen reader calls it.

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
