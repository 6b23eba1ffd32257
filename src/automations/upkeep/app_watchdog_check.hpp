#pragma once
// The app watchdog's check routine: one step of keeping the game running, unlocked and in front,
// timed by the watchdog's clock.

#include <string_view>

#include <opencv2/core.hpp>

#include "automations/automation.hpp"

namespace corvane::automations {

class AppWatchdog;

// One step on the current grey frame (none when no fresh frame exists) for the device; the event
// of what the step did, if anything.
StepEvent app_watchdog_check(AppWatchdog& watchdog, const cv::Mat* grey, std::string_view device,
                             bool dry_run);

}  // namespace corvane::automations
