#pragma once
// The event-missions observer's twelve template files and screens composed of them, for its tests,
// its benchmarks and the engine's cases. Each file is a seeded texture (screen_templates.hpp) at a
// size fit for a 720 x 1280 frame. The events screen puts its heading at (200, 100), its missions
// tab at (200, 240, 160, 40) with the blue selection bar under it, and its return button at
// (300, 1150), so the list area is (0, 320, 720, 790) at that size; quest rows are grey-230
// outlines on the dark list. Every position scales with the frame's width over 720.

#include <filesystem>
#include <string_view>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/geometry.hpp"
#include "game_controls/event_missions_templates.hpp"
#include "support/screen_templates.hpp"
#include "support/test_frames.hpp"

namespace corvane::test {

// The selection bar's colour (BGR).
inline const cv::Scalar event_selection_blue{200, 80, 80};

inline cv::Size event_template_size(std::string_view name) {
    if (name == "event_menu_star.png")
        return {60, 60};
    if (name == "event_heading.png")
        return {320, 60};
    if (name == "event_missions_tab.png")
        return {160, 40};
    if (name == "event_medal_icon.png" || name == "event_claim_medal.png")
        return {30, 30};
    if (name == "event_medal_zero.png")
        return {16, 24};
    if (name == "event_tier_1.png" || name == "event_tier_2.png" || name == "event_tier_3.png")
        return {48, 32};
    if (name == "missions_return.png")
        return {120, 60};
    if (name == "event_claim_word.png")
        return {80, 40};
    return {300, 40};  // the boost heading
}

inline cv::Mat event_template(std::string_view name) {
    return template_texture(name, event_template_size(name));
}

inline void write_event_templates() {
    for (const auto& file : game_controls::event_missions_template_files)
        write_template(file.name, event_template_size(file.name));
}

// Pastes the control with its top-left corner at (x, y) in 720 x 1280 units.
inline common::Bounds paste_event(ScreenFrame& frame, std::string_view name, int x, int y) {
    const double s = frame.scale_for(720);
    return frame.paste(event_template(name), 720, static_cast<int>(x * s), static_cast<int>(y * s));
}

// A box in 720 x 1280 units scaled to the frame.
inline common::Bounds event_units(const ScreenFrame& frame, const common::Bounds& box) {
    const double s = frame.scale_for(720);
    return common::Bounds{static_cast<int>(box.x * s), static_cast<int>(box.y * s),
                          static_cast<int>(box.width * s), static_cast<int>(box.height * s)};
}

// The blue bar under the tab at (200, 240, 160, 40): rows 286 to 301, wider than the strip read.
inline void draw_selection_bar(ScreenFrame& frame) {
    const auto bar = event_units(frame, common::Bounds{196, 286, 168, 16});
    cv::rectangle(frame.colour(), cv::Rect(bar.x, bar.y, bar.width, bar.height),
                  event_selection_blue, -1);
}

// The events screen's landmarks: heading, tab (with its bar when `selected`) and return button.
inline void draw_events_screen(ScreenFrame& frame, bool selected = true) {
    paste_event(frame, "event_heading.png", 200, 100);
    paste_event(frame, "event_missions_tab.png", 200, 240);
    if (selected)
        draw_selection_bar(frame);
    paste_event(frame, "missions_return.png", 300, 1150);
}

// A quest row's outline, two pixels wide inside the box, in frame pixels.
inline void draw_row_outline(cv::Mat& colour, const common::Bounds& row, int value = 230) {
    const cv::Scalar grey(value, value, value);
    cv::rectangle(colour, cv::Rect(row.x, row.y, row.width, row.height), grey, 1);
    cv::rectangle(colour, cv::Rect(row.x + 1, row.y + 1, row.width - 2, row.height - 2), grey, 1);
}

}  // namespace corvane::test
