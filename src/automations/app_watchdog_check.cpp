/*
 * An app watchdog step that ignores its arguments and reports no event.
 */
#include "automations/app_watchdog_check.hpp"

#include "automations/app_watchdog.hpp"

namespace corvane::automations {

StepEvent app_watchdog_check(AppWatchdog&, const cv::Mat*, std::string_view, bool) {
    return no_event();
}

}  // namespace corvane::automations
