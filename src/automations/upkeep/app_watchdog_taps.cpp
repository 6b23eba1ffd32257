/*
 * Finds two on-screen buttons by template matching on a grey frame, taps them and writes the
 * outcome back into the AppWatchdog it is given. Both taps take the same path: check the gates,
 * search and tap through the watchdog's WatchdogScreen callbacks, stamp the cooldown, then judge
 * the JSON answer. The stamp does not depend on the answer, so a refused tap has to wait out its
 * cooldown too.
 */
#include "automations/upkeep/app_watchdog_taps.hpp"

#include <string>

#include "adb/input_commands.hpp"
#include "automations/descriptors.hpp"
#include "automations/upkeep/app_watchdog.hpp"
#include "common/log.hpp"

namespace corvane::automations {
namespace {

constexpr std::string_view resume_template_name = "resume_after_restart.png";

// A copy of the answer's value under `key`, null when it has none.
json::Value copied(const json::Value& answer, const char* key) {
    // An answer that is not an object counts as having no keys, so it ends up as a failed tap
    // without an error text.
    if (!answer.is_object())
        return nullptr;
    const auto found = answer.find(key);
    return found == answer.end() ? json::Value(nullptr) : *found;
}

// A missing, null or non-boolean "ok" is a failure; the number 1 does not pass.
bool answered_ok(const json::Value& answer) {
    const json::Value ok = copied(answer, "ok");
    return ok.is_boolean() && ok.get<bool>();
}

std::optional<std::string> error_text(const json::Value& answer) {
    const json::Value error = copied(answer, "error");
    if (error.is_string())
        return error.get<std::string>();
    return std::nullopt;
}

}  // namespace

WatchdogScreen default_watchdog_screen() {
    WatchdogScreen screen;
    screen.find_scaled = vision::find_template_scaled;
    screen.find_ref1080 = vision::find_template_ref1080;
    screen.tap = adb::adb_tap;
    return screen;
}

// On a 1080 x 2340 frame this gives x 216, y 936, width 648 and height 748 (748.8 truncated).
cv::Rect offline_dialog_region(int width, int height) {
    return cv::Rect(static_cast<int>(0.2 * width), static_cast<int>(0.4 * height),
                    static_cast<int>(0.6 * width), static_cast<int>(0.32 * height));
}

StepEvent tap_offline_dialog(AppWatchdog& watchdog, const cv::Mat* grey, common::MonoTime now,
                             std::string_view device, bool dry_run) {
    const AppWatchdogSettings& settings = watchdog.settings;
    if (!settings.offline_dialog_recovery_enabled ||
        !secs_passed(watchdog.last_offline_tap, now, settings.offline_dialog_tap_cooldown_secs) ||
        grey == nullptr || grey->empty() || !watchdog.offline_template) {
        return std::nullopt;
    }
    const cv::Rect region = offline_dialog_region(grey->cols, grey->rows);
    cv::Mat cut;
    try {
        // Truncation can leave nothing to search: a frame 3 pixels high gives a height of 0. The
        // overlap test keeps the cut below inside the frame.
        if (region.width <= 0 || region.height <= 0 ||
            (region & cv::Rect(0, 0, grey->cols, grey->rows)) != region) {
            return std::nullopt;
        }
        cut = (*grey)(region).clone();
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    // The ratio uses the whole frame's width, not the cut's: a 1440 wide frame gives about 1.33,
    // although its cut is only 864 wide.
    const auto match =
        watchdog.screen.find_scaled(cut, *watchdog.offline_template,
                                    settings.offline_dialog_match_threshold, grey->cols / 1080.0);
    if (!match)
        return std::nullopt;

    // The match is relative to the cut, so the region's corner is added: on a 1080 x 2340 frame a
    // match at (300, 400) is tapped at (516, 1336).
    const std::int32_t x = region.x + match->x;
    const std::int32_t y = region.y + match->y;
    const json::Value answer = watchdog.screen.tap(device, x, y, dry_run);
    watchdog.last_offline_tap = now;
    watchdog.last_action = "dismiss_offline_dialog";
    if (answered_ok(answer)) {
        // The count stops at its maximum instead of wrapping to zero.
        if (watchdog.offline_dialog_recoveries < UINT64_MAX)
            ++watchdog.offline_dialog_recoveries;
    } else {
        watchdog.last_error = error_text(answer);
    }
    // "ok" is passed on as answered and may be null here, while the resume event writes true or
    // false.
    return json::Value{{"event", "app_offline_dialog_recovery"},
                       {"automation", "app_watchdog"},
                       {"ok", copied(answer, "ok")},
                       {"error", copied(answer, "error")},
                       {"dry_run", dry_run},
                       {"x", x},
                       {"y", y},
                       {"confidence", round_confidence(match->score)}};
}

StepEvent tap_resume_prompt(AppWatchdog& watchdog, const cv::Mat* grey, common::MonoTime now,
                            std::string_view device, bool dry_run) {
    const AppWatchdogSettings& settings = watchdog.settings;
    if (!settings.resume_after_restart_enabled ||
        !secs_passed(watchdog.last_resume_tap, now, settings.resume_prompt_tap_cooldown_secs) ||
        grey == nullptr || grey->empty() || !watchdog.resume_template) {
        return std::nullopt;
    }
    // The whole frame is searched, so the match is already in frame coordinates and needs no
    // offset.
    const auto match = watchdog.screen.find_ref1080(*grey, *watchdog.resume_template,
                                                    settings.resume_after_restart_match_threshold);
    if (!match)
        return std::nullopt;

    const json::Value answer = watchdog.screen.tap(device, match->x, match->y, dry_run);
    const double confidence = round_confidence(match->score);
    watchdog.last_resume_tap = now;
    watchdog.last_resume_confidence = confidence;
    json::Value event{{"event", "app_resume_after_restart"},
                      {"automation", "app_watchdog"},
                      {"template", resume_template_name},
                      {"x", match->x},
                      {"y", match->y},
                      {"confidence", confidence},
                      {"dry_run", dry_run}};
    if (answered_ok(answer)) {
        watchdog.state = "healthy";
        // Cleared together with the change to "healthy". A failed tap touches neither, so the
        // resume wait goes on.
        watchdog.resume_deadline.reset();
        if (watchdog.resumes_after_restart < UINT64_MAX)
            ++watchdog.resumes_after_restart;
        common::logger(app_watchdog_log_target)
            ->info("[app_watchdog] Tapped resume-after-restart at ({}, {}) conf={:.3f}", match->x,
                   match->y, match->score);
        event["ok"] = true;
        return event;
    }
    // The fallback gives both the watchdog and the event a text when the answer carries no error
    // string.
    const std::string error = error_text(answer).value_or("Resume tap failed");
    watchdog.last_error = error;
    event["ok"] = false;
    event["error"] = error;
    return event;
}

}  // namespace corvane::automations
