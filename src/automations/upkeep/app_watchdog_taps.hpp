#pragma once
// The app watchdog's two screen taps: the OK button of the game's offline dialog and the prompt
// the game shows to resume a run after a restart, each found by template matching on the current
// grey frame and tapped under its own cooldown.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include <opencv2/core.hpp>

#include "automations/automation.hpp"
#include "common/clock.hpp"
#include "json/value.hpp"
#include "vision/template_match.hpp"

namespace corvane::automations {

class AppWatchdog;

// How the taps reach the screen and the device: by default the vision searches and the device
// link's tap; tests give exact scores and answers.
struct WatchdogScreen {
    // The image, the template, the threshold and the width ratio against 1080.
    std::function<std::optional<vision::PointMatch>(const cv::Mat&, const cv::Mat&, double, double)>
        find_scaled;
    // The image, the template and the threshold; scales from a 1080 x 2340 screen.
    std::function<std::optional<vision::PointMatch>(const cv::Mat&, const cv::Mat&, double)>
        find_ref1080;
    // The device, x, y, the dry-run flag; the device link's answer.
    std::function<json::Value(std::string_view, std::int32_t, std::int32_t, bool)> tap;
};
WatchdogScreen default_watchdog_screen();

// The part of a frame searched for the offline dialog's OK button: x from 20 % of the width over
// 60 % of it, y from 40 % of the height over 32 % of it, each truncated.
cv::Rect offline_dialog_region(int width, int height);

// Taps the offline dialog's OK button when it is switched on, out of its cooldown, an image and
// the template exist and the button is found in the region; the "app_offline_dialog_recovery"
// event after a tap, else none. The watchdog's state and resume wait stay.
StepEvent tap_offline_dialog(AppWatchdog& watchdog, const cv::Mat* grey, common::MonoTime now,
                             std::string_view device, bool dry_run);

// Taps the resume prompt anywhere on the frame under the same gates; a tap answered ok ends the
// resume wait ("healthy"). The "app_resume_after_restart" event after a tap, else none.
StepEvent tap_resume_prompt(AppWatchdog& watchdog, const cv::Mat* grey, common::MonoTime now,
                            std::string_view device, bool dry_run);

}  // namespace corvane::automations
