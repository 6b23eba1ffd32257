#pragma once
// A drawn battle screen for the static gem pass's benchmarks: the 1080 x 2400 battlefield with the
// HUD panel of moving_frames.hpp, the static gem button (static_gem.png, cut at 720 wide) at a
// known place, and icons that are no template; beside it the templates the pass looks for.

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "support/moving_frames.hpp"
#include "support/test_frames.hpp"
#include "vision/template_entry.hpp"

namespace corvane::test {

// The width the static templates of static_battle_templates are cut at, and the gem's scale on
// the 1080-wide screen.
inline constexpr int static_reference_width = 720;
inline constexpr double static_gem_scale = 1080.0 / static_reference_width;
// The gem button's top-left corner on the screen.
inline const cv::Point static_gem_at{300, 1500};

// Grey, as the static pass reads it; without the gem button when `with_gem` is false.
inline cv::Mat static_battle_frame(bool with_gem = true) {
    cv::Mat frame = grey_of(battle_frame());
    if (with_gem)
        paste(frame, resized(load_fixture("static_gem.png"), static_gem_scale), static_gem_at.x,
              static_gem_at.y);
    const cv::Mat icon = load_fixture("icon.png");
    paste(frame, resized(icon, 2.0), 120, 2100);
    paste(frame, resized(icon, 3.5), 760, 1900);
    paste(frame, resized(icon, 1.5), 500, 400);
    return frame;
}

// The gem button beside two templates that are not on the screen, each cut at 720 wide.
inline std::vector<vision::TemplateEntry> static_battle_templates() {
    std::vector<vision::TemplateEntry> entries;
    for (const char* name : {"general.png", "static_gem.png", "stats.png"}) {
        vision::TemplateEntry e;
        e.label = name;
        e.gem_amount = 1;
        e.image = load_fixture(name);
        e.width = e.image.cols;
        e.height = e.image.rows;
        e.reference_width = static_reference_width;
        entries.push_back(e);
    }
    return entries;
}

}  // namespace corvane::test
