/*
 * Builds battlefield images with a gem at a chosen place, together with the template files and
 * config fragments needed to look for it. The gem's file and its pasted pixels come from the same
 * texture source, and the box handed back is worked out from the texture's size.
 */
#include "support/simulated_game/screens.hpp"

#include <cmath>
#include <numbers>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "support/moving_frames.hpp"
#include "support/screen_templates.hpp"
#include "support/templates_folder.hpp"

namespace corvane::test {
namespace {

// Used for both the written file and the pasted button, so the two stay equal in size.
const cv::Size static_gem_size{64, 64};

}  // namespace

void write_battle_templates() {
    const auto& folder = templates_folder();
    cv::imwrite((folder / "stats.png").string(), stats_template());
    write_template(static_gem_template_file, static_gem_size);
    cv::imwrite((folder / moving_gem_template_file).string(), gem_template());
}

cv::Mat battle_screen() {
    return battle_frame();
}

cv::Mat static_gem_screen(cv::Point centre, cv::Rect& box) {
    cv::Mat screen = battle_frame();
    cv::Mat gem;
    // The texture is grey, while the copy below needs the three channels of the screen.
    cv::cvtColor(template_texture(static_gem_template_file, static_gem_size), gem,
                 cv::COLOR_GRAY2BGR);
    // For a centre of (540, 1200) the 64 x 64 gem gets its corner at (508, 1168).
    box = cv::Rect(centre.x - gem.cols / 2, centre.y - gem.rows / 2, gem.cols, gem.rows);
    // Writes through a view of the screen, so the box must lie wholly inside it; OpenCV rejects a
    // view that crosses the edge.
    gem.copyTo(screen(box));
    return screen;
}

cv::Mat moving_gem_screen(cv::Point centre, cv::Rect& box) {
    cv::Mat screen = battle_frame();
    const cv::Mat gem = gem_template();
    paste_gem(screen, centre.x, centre.y);
    box = cv::Rect(centre.x - gem.cols / 2, centre.y - gem.rows / 2, gem.cols, gem.rows);
    return screen;
}

// The sine is subtracted because y grows downwards: centre (500, 1000), radius 100 and 90 degrees
// give (500, 900).
cv::Point orbit_point(cv::Point2d centre, double radius, double degrees) {
    const double radians = degrees * std::numbers::pi / 180.0;
    return cv::Point(static_cast<int>(std::lround(centre.x + radius * std::cos(radians))),
                     static_cast<int>(std::lround(centre.y - radius * std::sin(radians))));
}

// The corner moves by one margin and each side gains two: (10, 10, 20, 20) grown by 5 is (5, 5,
// 30, 30).
cv::Rect grown(const cv::Rect& box, int by) {
    return cv::Rect(box.x - by, box.y - by, box.width + 2 * by, box.height + 2 * by);
}

// The fragment is already indented by two spaces, so it belongs directly under a top-level
// section's key.
std::string static_gem_templates_yaml() {
    return std::string("  templates:\n    - path: templates/") + static_gem_template_file +
           "\n      label: gem\n";
}

std::string moving_gem_templates_yaml() {
    return std::string("  templates:\n    - path: templates/") + moving_gem_template_file +
           "\n      label: gem\n";
}

}  // namespace corvane::test
