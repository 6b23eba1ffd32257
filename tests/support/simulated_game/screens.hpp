#pragma once
// The battle screens of the simulated game, 1080 x 2400, drawn from the tests' own templates: the
// battlefield with the battle-stats panel (the HUD marker the scene probe and the moving-gem
// tracker look for), a static gem button pasted on it, and the magenta moving gem at any point of
// its orbit. write_battle_templates puts the templates these screens need in the test process's
// templates folder.

#include <string>

#include <opencv2/core.hpp>

namespace corvane::test {

inline constexpr int screen_width = 1080;
inline constexpr int screen_height = 2400;

// File names in the templates folder, as config.yaml's sections name them under "templates/".
inline constexpr const char* static_gem_template_file = "simulated_static_gem.png";
inline constexpr const char* moving_gem_template_file = "simulated_moving_gem.png";

// stats.png, the static gem button and the moving gem.
void write_battle_templates();

// The battlefield with the HUD marker alone.
cv::Mat battle_screen();

// The battlefield with the static gem button centred at `centre`; `box` gets the pasted box.
cv::Mat static_gem_screen(cv::Point centre, cv::Rect& box);

// The battlefield with the moving gem centred at `centre`; `box` gets the pasted box.
cv::Mat moving_gem_screen(cv::Point centre, cv::Rect& box);

// The point at `degrees` (counter-clockwise from +x, y downwards as on screen) of a circle.
cv::Point orbit_point(cv::Point2d centre, double radius, double degrees);

// `box` grown by `by` pixels on every side.
cv::Rect grown(const cv::Rect& box, int by);

// config.yaml's static_gem templates list naming the static gem button (label "gem").
std::string static_gem_templates_yaml();
// config.yaml's moving_gem templates list naming the moving gem (label "gem").
std::string moving_gem_templates_yaml();

}  // namespace corvane::test
