#pragma once
// The observer's steps, one file per concern, each over the held template set.

#include <optional>
#include <span>

#include <opencv2/core.hpp>

#include "common/geometry.hpp"
#include "game_controls/run_screen_templates.hpp"
#include "game_state/run_screen.hpp"
#include "missions/missions_reader.hpp"
#include "vision/model_detection.hpp"

namespace corvane::game_controls::detail {

// The checked matches' threshold and brightness level.
inline constexpr double checked_threshold = 0.85;
inline constexpr std::uint8_t checked_level = 200;

struct Observation {
    const cv::Mat& colour;
    const cv::Mat& grey;
    RunScreenTemplates& templates;
    // Present in model mode.
    std::optional<std::span<const vision::ModelDetection>> detections;

    common::Bounds whole() const { return common::Bounds{0, 0, grey.cols, grey.rows}; }
    // The frame below its top fifth.
    common::Bounds lower_area() const {
        return common::Bounds{0, grey.rows / 5, grey.cols, grey.rows - grey.rows / 5};
    }
    std::optional<vision::ScreenTemplate>& slot(RunScreenTemplate which) const {
        return entry_of(templates, which);
    }
};

// The results screen or the exit dialog; true when one was seen and the observation ends.
bool read_dialogs(const Observation& seen, game_state::RunScreen& screen);
// The exit (or end-round) button while the menu is open.
void read_exit_button(const Observation& seen, game_state::RunScreen& screen);
void read_nuke(const Observation& seen, game_state::RunScreen& screen);
void read_demon(const Observation& seen, game_state::RunScreen& screen);

}  // namespace corvane::game_controls::detail
