/*
 * Runs one watchdog step and returns at most one event. The lock screen comes first and can hold
 * everything else back; after that the state decides between waiting for the resume prompt and the
 * timed health check, which counts bad checks and, past the threshold and the cooldown, launches
 * or restarts the game. Between steps the results live in the AppWatchdog object, so a step starts
 * from what earlier ones left there. Device answers are read leniently: a missing or mistyped "ok"
 * is a failure, and a missing text is none.
 */
#include "automations/upkeep/app_watchdog_check.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "adb/app_control.hpp"
#include "adb/app_state.hpp"
#include "adb/device_facts.hpp"
#include "automations/upkeep/app_watchdog.hpp"
#include "automations/upkeep/app_watchdog_taps.hpp"
#include "common/log.hpp"
#include "db/settings.hpp"

namespace corvane::automations {
namespace {

constexpr std::string_view default_package = "com.TechTreeGames.TheTower";
constexpr std::string_view resume_template_resource = "templates/resume_after_restart.png";

std::shared_ptr<spdlog::logger> watchdog_log() {
    return common::logger(app_watchdog_log_target);
}

// Gives null for a missing key or an answer that is no object, so events can carry "error" and
// "message" whatever came back.
json::Value member_or_null(const json::Value& answer, const char* key) {
    if (!answer.is_object())
        return nullptr;
    const auto found = answer.find(key);
    return found == answer.end() ? json::Value(nullptr) : *found;
}

// "ok" when it is a boolean; a missing or other value is a failure.
bool answered_ok(const json::Value& answer) {
    const json::Value ok = member_or_null(answer, "ok");
    return ok.is_boolean() && ok.get<bool>();
}

std::optional<std::string> text_member(const json::Value& answer, const char* key) {
    const json::Value value = member_or_null(answer, key);
    if (value.is_string())
        return value.get<std::string>();
    return std::nullopt;
}

// Stops at the type's maximum, as one more would be undefined for the signed counters and would
// start the unsigned ones again at 0.
template <class Counter>
void count_one(Counter& counter) {
    if (counter < std::numeric_limits<Counter>::max())
        ++counter;
}

// A stored text setting; none when the row is missing, holds another type or cannot be read.
std::optional<std::string> stored_text(db::Database* database, std::string_view key) {
    if (database == nullptr)
        return std::nullopt;
    const auto stored = db::get_setting(*database, key);
    if (!stored || !stored->has_value() || !(*stored)->is_string())
        return std::nullopt;
    return (*stored)->get<std::string>();
}

// The log's form of an optional package: None, or Some("...") with quotes and backslashes
// escaped.
std::string optional_package_text(const std::optional<std::string>& package) {
    if (!package)
        return "None";
    std::string text = "Some(\"";
    for (const char c : *package) {
        if (c == '"' || c == '\\')
            text += '\\';
        text += c;
    }
    return text + "\")";
}

// Relies on common::Duration counting nanoseconds: 0.5 becomes 500000000. The settings table holds
// the resume timeout to 3600 s, so the product, 3.6e12 at most, stays far inside 64 bits.
common::Duration duration_of_secs(double secs) {
    return common::Duration(static_cast<common::Duration::rep>(std::llround(secs * 1e9)));
}

StepEvent lock_screen_check(AppWatchdog& watchdog, common::MonoTime now, std::string_view device,
                            bool dry_run) {
    watchdog.last_keyguard_check = now;
    watchdog.keyguard_showing = adb::keyguard_state(device);
    // A lock screen that could not be read is none, not true, and counts as not showing.
    if (watchdog.keyguard_showing != true)
        return std::nullopt;
    watchdog.last_reason = "keyguard_showing";
    // The cooldown gives no event, yet keyguard_showing stays true and makes app_watchdog_check
    // end the step.
    if (!secs_passed(watchdog.last_keyguard_dismiss, now,
                     watchdog.settings.keyguard_recovery_cooldown_secs)) {
        return std::nullopt;
    }
    const json::Value answer = adb::dismiss_keyguard(device, dry_run);
    // Starts the cooldown whatever the answer was, so a failing dismissal is not repeated on each
    // check.
    watchdog.last_keyguard_dismiss = now;
    watchdog.last_action = "dismiss_keyguard";
    watchdog.last_error = text_member(answer, "error");
    const bool ok = answered_ok(answer);
    // A real success is taken at its word: keyguard_showing is cleared without another reading, so
    // the next step can move on. An open deadline means a resume wait was under way, and the state
    // goes back to it.
    if (ok && !dry_run) {
        count_one(watchdog.keyguard_recoveries);
        watchdog.keyguard_showing = false;
        watchdog.bad_checks = 0;
        watchdog.state = watchdog.resume_deadline ? "waiting_for_resume" : "keyguard_recovered";
    }
    return json::Value{{"event", "app_keyguard_recovery"},
                       {"automation", "app_watchdog"},
                       {"ok", ok},
                       {"dry_run", dry_run},
                       {"error", member_or_null(answer, "error")}};
}

StepEvent resume_wait(AppWatchdog& watchdog, const cv::Mat* grey, common::MonoTime now,
                      std::string_view device, bool dry_run) {
    // A dismissed dialog ends the step before the deadline is looked at, so a timeout may be
    // reported a step later.
    if (auto dismissed = tap_offline_dialog(watchdog, grey, now, device, dry_run))
        return dismissed;
    if (watchdog.resume_deadline && now >= *watchdog.resume_deadline) {
        // State and deadline have to end together: a deadline left behind would let
        // lock_screen_check put the watchdog back into this wait.
        watchdog.state = "healthy";
        watchdog.resume_deadline.reset();
        watchdog_log()->info("[app_watchdog] Resume-after-restart wait timed out");
        return json::Value{{"event", "app_resume_after_restart_timeout"},
                           {"automation", "app_watchdog"},
                           {"timeout_secs",
                            json::json_double(watchdog.settings.resume_after_restart_timeout_secs)},
                           {"template", "resume_after_restart.png"},
                           {"dry_run", dry_run}};
    }
    return tap_resume_prompt(watchdog, grey, now, device, dry_run);
}

// The recovery's device commands: a launch or a hard restart, in GLES mode through the GLES
// launch. The answer the event reports.
json::Value recover(std::string_view device, const std::string& package, bool dry_run, bool hard,
                    bool gles) {
    if (!gles)
        return adb::run_device_control(device, package, dry_run, hard);
    if (!hard) {
        json::Value answer = adb::launch_game_gles(device, package, dry_run, true);
        // recovery compares this text, so the GLES path must use the names it expects, or the
        // launch is not counted as an attempt.
        answer["action"] = "launch_app";
        return answer;
    }
    // A failed stop is itself the answer and no launch follows; otherwise the launch's answer
    // replaces the stop's.
    json::Value stopped = adb::force_stop_game(device, package, dry_run);
    if (!(stopped.is_object() && stopped.value("ok", json::Value()).is_boolean() &&
          stopped["ok"].get<bool>())) {
        return stopped;
    }
    json::Value answer = adb::launch_game_gles(device, package, dry_run, true);
    answer["action"] = "force_stop_launch";
    return answer;
}

StepEvent recovery(AppWatchdog& watchdog, const adb::AppRunState& status,
                   const std::string& package, std::string_view reason, std::string_view device,
                   bool dry_run, bool gles) {
    const AppWatchdogSettings& settings = watchdog.settings;
    // With the default of 2, recoveries after 0 and 1 attempts launch the game, and the next one,
    // after 2, force-stops it first. A game that runs but is out of focus is only launched,
    // however many attempts there were.
    const bool hard = !status.is_running &&
                      watchdog.launch_attempts >= settings.hard_restart_after_failed_launches;
    const json::Value answer = recover(device, package, dry_run, hard, gles);
    const std::string action =
        text_member(answer, "action").value_or(hard ? "force_stop_launch" : "launch_app");
    const bool ok = answered_ok(answer);

    watchdog.last_action = action;
    if (auto error = text_member(answer, "error"))
        watchdog.last_error = std::move(error);
    // Read anew after the device commands, which can take time, so the cooldown and the resume
    // deadline run from their end and not from the start of the step.
    watchdog.last_recovery = watchdog.clock->now_mono();
    count_one(watchdog.recoveries);
    if (action == "launch_app" || action == "force_stop_launch")
        count_one(watchdog.launch_attempts);

    // After a dry run or a failure no wait begins: the health checks go on, and the cooldown
    // spaces the next recovery.
    if (ok && !dry_run && settings.resume_after_restart_enabled) {
        watchdog.state = "waiting_for_resume";
        watchdog.resume_deadline = common::saturating_add(
            *watchdog.last_recovery, duration_of_secs(settings.resume_after_restart_timeout_secs));
        watchdog.last_resume_confidence.reset();
        if (watchdog.resume_template) {
            watchdog_log()->info(
                "[app_watchdog] Waiting up to {:.1f}s for resume-after-restart "
                "prompt",
                settings.resume_after_restart_timeout_secs);
        } else {
            watchdog_log()->warn(
                "[app_watchdog] Waiting for resume skipped until template is "
                "available: {}",
                resume_template_resource);
        }
    }
    const auto level = ok ? spdlog::level::info : spdlog::level::warn;
    watchdog_log()->log(level, "[app_watchdog] {} recovery for {} via {} (ok={}, dry_run={})",
                        reason, package, action, ok, dry_run);
    return json::Value{
        {"event", "app_recovery"},
        {"automation", "app_watchdog"},
        {"package", package},
        {"reason", reason},
        {"action", action},
        {"ok", ok},
        {"message", member_or_null(answer, "message")},
        {"error", member_or_null(answer, "error")},
        {"foreground_package",
         status.foreground.package ? json::Value(*status.foreground.package) : nullptr},
        {"is_running", status.is_running},
        {"dry_run", dry_run},
    };
}

StepEvent health_check(AppWatchdog& watchdog, const cv::Mat* grey, common::MonoTime now,
                       std::string_view device, bool dry_run) {
    const AppWatchdogSettings& settings = watchdog.settings;
    // Set before anything can return, so boot grace, a tap or a failure also waits the full
    // interval until the next check.
    watchdog.last_check = now;

    // A grace of 0 turns the uptime reading off. With 120, an uptime of 90 ends the check with
    // both counts at 0, while an uptime that cannot be read does not hold it back.
    if (settings.post_boot_grace_secs > 0) {
        watchdog.device_uptime_secs = adb::device_uptime(device);
        if (watchdog.device_uptime_secs &&
            *watchdog.device_uptime_secs < settings.post_boot_grace_secs) {
            watchdog.state = "boot_grace";
            watchdog.last_reason = "device_booting";
            watchdog.bad_checks = 0;
            watchdog.launch_attempts = 0;
            return std::nullopt;
        }
    } else {
        watchdog.device_uptime_secs.reset();
    }

    // Read from the store on each health check, so a changed package counts from the next one.
    const std::string package =
        stored_text(watchdog.db.get(), "app_package").value_or(std::string(default_package));
    const adb::AppRunState status = adb::app_run_state(device, package);
    const bool in_front = status.foreground.package == package;

    // The taps are tried only with the game in front, as they are meant for its screen. A tap's
    // event ends the check before the foreground, running and bad-check fields are updated below.
    if (status.is_running && in_front) {
        if (auto dismissed = tap_offline_dialog(watchdog, grey, now, device, dry_run))
            return dismissed;
        if (auto resumed = tap_resume_prompt(watchdog, grey, now, device, dry_run))
            return resumed;
    }

    const bool gles = stored_text(watchdog.db.get(), "game_graphics_backend") == "gles";
    watchdog.foreground_package = status.foreground.package;
    watchdog.is_running = status.is_running;

    // With recover_when_out_of_focus off, a game running behind another app is healthy.
    const bool healthy = status.is_running && (!settings.recover_when_out_of_focus || in_front);
    if (healthy) {
        if (watchdog.state != "healthy")
            watchdog_log()->info("[app_watchdog] {} is healthy", package);
        watchdog.state = "healthy";
        watchdog.bad_checks = 0;
        watchdog.launch_attempts = 0;
        watchdog.last_reason.reset();
        watchdog.last_error.reset();
        return std::nullopt;
    }

    const std::string reason = status.is_running ? "out_of_focus" : "not_running";
    watchdog.state = reason;
    watchdog.last_reason = reason;
    watchdog.last_error = status.process_error ? status.process_error : status.foreground.error;
    count_one(watchdog.bad_checks);
    // With the default threshold of 2, the first bad check is only logged and the second in a row
    // goes on to recovery.
    if (watchdog.bad_checks < settings.bad_check_threshold) {
        watchdog_log()->info(
            "[app_watchdog] {} check {}/{} before recovery (running={}, foreground={})", reason,
            watchdog.bad_checks, settings.bad_check_threshold, status.is_running,
            optional_package_text(status.foreground.package));
        return std::nullopt;
    }
    // A recovery does not clear bad_checks, so once the cooldown is over the next bad check
    // recovers at once instead of counting up again.
    if (!secs_passed(watchdog.last_recovery, now, settings.recovery_cooldown_secs)) {
        watchdog.state = "cooldown";
        return std::nullopt;
    }
    return recovery(watchdog, status, package, reason, device, dry_run, gles);
}

}  // namespace

StepEvent app_watchdog_check(AppWatchdog& watchdog, const cv::Mat* grey, std::string_view device,
                             bool dry_run) {
    const AppWatchdogSettings& settings = watchdog.settings;
    const common::MonoTime now = watchdog.clock->now_mono();

    if (settings.keyguard_recovery_enabled &&
        secs_passed(watchdog.last_keyguard_check, watchdog.clock->now_mono(),
                    settings.check_interval_secs)) {
        if (auto event = lock_screen_check(watchdog, now, device, dry_run))
            return event;
    }
    // A stored "showing" holds the step back only while the recovery that can end it is on;
    // otherwise the game would never be checked again until a reset.
    if (settings.keyguard_recovery_enabled && watchdog.keyguard_showing == true)
        return std::nullopt;
    // The wait looks at each step's picture rather than once per check_interval_secs, and the
    // health check is left out until it ends.
    if (watchdog.state == "waiting_for_resume")
        return resume_wait(watchdog, grey, now, device, dry_run);
    if (!secs_passed(watchdog.last_check, watchdog.clock->now_mono(), settings.check_interval_secs))
        return std::nullopt;
    return health_check(watchdog, grey, now, device, dry_run);
}

}  // namespace corvane::automations
