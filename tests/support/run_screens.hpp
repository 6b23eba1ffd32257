#pragma once
// The run-screen observer's thirteen template files and screens composed of them, for its tests and
// the battle automations' end-to-end cases. Each file is a seeded texture (screen_templates.hpp) at
// a size fit for its reference frame; the nuke and Demon Mode ready templates carry a border in
// the grey of their ring's colour, so a frame with a coloured ring and one with a grey ring of the
// same luminance are the same in grey and only the colour test tells them apart. Composers paste a
// control at the size the matcher looks for it first on a ScreenFrame of any size and return the
// pasted box.

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/geometry.hpp"
#include "game_controls/run_screen_templates.hpp"
#include "support/moving_frames.hpp"
#include "support/screen_templates.hpp"
#include "support/test_frames.hpp"

namespace corvane::test {

// BGR.
inline const cv::Scalar ring_green{60, 220, 60};
inline const cv::Scalar ring_pink{180, 100, 230};

// The grey value a BGR colour converts to.
inline int luminance_of(const cv::Scalar& bgr) {
    cv::Mat pixel(1, 1, CV_8UC3, bgr);
    cv::Mat grey;
    cv::cvtColor(pixel, grey, cv::COLOR_BGR2GRAY);
    return grey.at<std::uint8_t>(0, 0);
}

// The grey of the same luminance, as a BGR colour.
inline cv::Scalar grey_ring(const cv::Scalar& bgr) {
    const int value = luminance_of(bgr);
    return cv::Scalar(value, value, value);
}

inline cv::Size run_template_size(std::string_view name) {
    if (name == "nuke.png" || name == "demon_ready_native.png")
        return {120, 120};
    if (name == "demon_ready.png")
        return {80, 80};
    if (name == "demon_glyph_native.png")
        return {72, 72};
    if (name == "demon_glyph.png")
        return {48, 48};
    if (name == "end_round.png")
        return {240, 72};
    if (name == "run_exit.png")
        return {160, 48};
    if (name == "run_exit_close.png")
        return {48, 48};
    if (name == "run_surrender.png" || name == "run_retry.png")
        return {200, 56};
    return {280, 56};  // the headings
}

inline int run_reference_width(std::string_view name) {
    for (const auto& file : game_controls::run_screen_template_files)
        if (file.name == name)
            return file.reference_width;
    return 720;
}

// The ring a control wears, for its border: none for controls without one.
inline const cv::Scalar* ring_of(std::string_view name) {
    if (name == "nuke.png")
        return &ring_green;
    if (name == "demon_ready.png" || name == "demon_ready_native.png")
        return &ring_pink;
    return nullptr;
}

// The border's thickness in a box `height` high: the ring test's m.
inline int ring_band(int height) {
    return std::max(height / 12, 2);
}

// The grey template of `name`.
inline cv::Mat run_template(std::string_view name) {
    const cv::Size size = run_template_size(name);
    cv::Mat image = template_texture(name, size);
    if (const cv::Scalar* ring = ring_of(name)) {
        const int band = ring_band(size.height);
        cv::rectangle(image, cv::Rect(0, 0, size.width, size.height),
                      cv::Scalar(luminance_of(*ring)), band * 2);
    }
    return image;
}

// Into `folder` (a test's test::templates_folder()).
inline void write_run_template(const std::filesystem::path& folder, std::string_view name) {
    cv::imwrite((folder / std::string(name)).string(), run_template(name));
}

inline void write_run_screen_templates(const std::filesystem::path& folder) {
    for (const auto& file : game_controls::run_screen_template_files)
        write_run_template(folder, file.name);
}

// Pastes the control `name` with its top-left corner at (x, y), scaled for the frame.
inline common::Bounds paste_control(ScreenFrame& frame, std::string_view name, int x, int y) {
    return frame.paste(run_template(name), run_reference_width(name), x, y);
}

// Paints the ring's four strips inside the box's border band in `colour` (BGR).
inline void paint_ring(ScreenFrame& frame, const common::Bounds& box, const cv::Scalar& colour) {
    const int m = ring_band(box.height);
    const int x = box.x, y = box.y, w = box.width, h = box.height;
    const cv::Rect strips[] = {
        {x + w / 5, y, 3 * w / 5, m},
        {x + w / 5, y + h - m, 3 * w / 5, m},
        {x, y + h / 5, m, 3 * h / 5},
        {x + w - m, y + h / 5, m, 3 * h / 5},
    };
    for (const cv::Rect& strip : strips)
        cv::rectangle(frame.colour(), strip & cv::Rect(0, 0, frame.width(), frame.height()), colour,
                      cv::FILLED);
}

// A control with its ring painted in `colour`.
inline common::Bounds paste_ringed(ScreenFrame& frame, std::string_view name, int x, int y,
                                   const cv::Scalar& colour) {
    const common::Bounds box = paste_control(frame, name, x, y);
    paint_ring(frame, box, colour);
    return box;
}

// The missions reader's menu button in the upper right, closed or open.
inline common::Bounds paste_menu_button(ScreenFrame& frame, bool open) {
    const char* name = open ? "missions_menu_close.png" : "missions_menu_closed.png";
    const cv::Mat texture = template_texture(name);
    const int x = frame.width() - texture.cols * frame.width() / 720 - frame.width() / 24;
    return frame.paste(texture, 720, x, frame.height() / 40);
}

// The battle-stats panel (the HUD marker of the scene probe and the moving-gem tracker) in the
// right quarter at 30 % of the height, at its native size.
inline void paste_hud(ScreenFrame& frame) {
    paste_stats(frame.colour(), cv::Size(100, 40), frame.width() - 120,
                static_cast<int>(frame.height() * 0.30) - 20);
}

struct ResultsBoxes {
    common::Bounds heading;
    common::Bounds retry;
};
// The finished run's heading near the top and its retry button low in the middle.
inline ResultsBoxes paste_results(ScreenFrame& frame) {
    const int w = frame.width();
    const int h = frame.height();
    return {paste_control(frame, "run_results_heading.png", w / 4, h / 10),
            paste_control(frame, "run_retry.png", w / 3, h * 7 / 10)};
}

struct ExitBoxes {
    common::Bounds heading;
    common::Bounds surrender;
    common::Bounds close;
};
// The exit dialog: heading, surrender (unless left out) and the close button.
inline ExitBoxes paste_exit_dialog(ScreenFrame& frame, bool with_surrender = true) {
    const int w = frame.width();
    const int h = frame.height();
    ExitBoxes boxes;
    boxes.heading = paste_control(frame, "run_exit_heading.png", w / 4, h * 3 / 10);
    if (with_surrender)
        boxes.surrender = paste_control(frame, "run_surrender.png", w / 4, h / 2);
    boxes.close = paste_control(frame, "run_exit_close.png", w * 3 / 4, h * 3 / 10);
    return boxes;
}

}  // namespace corvane::test
