#pragma once
// The app watchdog: the automation that keeps the game running, unlocked and in front and resumes
// an interrupted run after a restart. This file holds the object with its settings, its
// config.yaml section, its templates, reset and status; the check routine is app_watchdog_check,
// the two screen taps app_watchdog_taps. Log target "app_lib::automations::app_watchdog".

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <opencv2/core.hpp>

#include "automations/automation.hpp"
#include "automations/upkeep/app_watchdog_taps.hpp"
#include "common/clock.hpp"
#include "db/database.hpp"
#include "json/value.hpp"
#include "resources/yaml_view.hpp"

namespace corvane::automations {

inline constexpr std::string_view app_watchdog_log_target = "app_lib::automations::app_watchdog";

// The fifteen settings at their built-in values.
struct AppWatchdogSettings {
    bool keyguard_recovery_enabled = true;
    double keyguard_recovery_cooldown_secs = 30.0;
    double post_boot_grace_secs = 120.0;
    double resume_prompt_tap_cooldown_secs = 15.0;
    bool offline_dialog_recovery_enabled = true;
    double offline_dialog_match_threshold = 0.8;
    double offline_dialog_tap_cooldown_secs = 15.0;
    double check_interval_secs = 10.0;
    std::int32_t bad_check_threshold = 2;
    double recovery_cooldown_secs = 45.0;
    std::int32_t hard_restart_after_failed_launches = 2;
    bool recover_when_out_of_focus = true;
    bool resume_after_restart_enabled = true;
    double resume_after_restart_timeout_secs = 300.0;
    double resume_after_restart_match_threshold = 0.8;
};

// Whether `secs` have passed since `since` at `now`: always when there is no instant; otherwise
// when the span (seconds plus nanoseconds / 10^9) is at least `secs`.
bool secs_passed(const std::optional<common::MonoTime>& since, common::MonoTime now, double secs);

class AppWatchdog final : public Automation {
public:
    // The initial values, no templates; new_app_watchdog loads them.
    AppWatchdog(std::shared_ptr<db::Database> db, std::shared_ptr<common::Clock> clock);

    std::string_view id() const override;
    std::string_view description() const override;
    bool enabled() const override { return switched_on; }
    void set_enabled(bool enabled) override { switched_on = enabled; }
    json::Value settings_schema() override;
    // Each of the fifteen keys on its own; a value of the wrong type, a non-finite number and
    // every other key are passed over. Nothing else changes.
    void apply_settings(const json::Value& settings) override;
    StepEvent step_on_image(const cv::Mat& image, const std::string& adb_device,
                            bool dry_run) override;
    StepEvent step_on_frame(const Frame& frame, const std::string& adb_device,
                            bool dry_run) override;
    StepEvent tick(const StepContext& context) override;
    StepEvent on_capture_lost(const std::string& adb_device, bool dry_run) override;
    // Back to "idle" with no timers, no lock-screen reading and no bad checks; counters,
    // settings, the switch, the templates and the last readings and texts stay.
    void reset() override;
    json::Value status_snapshot() override;

    // True while resume is on and its template is missing: the status then says so.
    bool waiting_for_resume_template() const;

    bool switched_on = false;
    std::string state = "idle";
    std::optional<std::string> last_reason;
    std::optional<std::string> last_action;
    std::optional<std::string> last_error;
    std::optional<std::string> foreground_package;
    std::optional<bool> is_running;
    std::optional<bool> keyguard_showing;
    std::optional<double> device_uptime_secs;
    std::optional<double> last_resume_confidence;
    std::uint64_t recoveries = 0;
    std::uint64_t keyguard_recoveries = 0;
    std::uint64_t offline_dialog_recoveries = 0;
    std::uint64_t resumes_after_restart = 0;
    std::int32_t bad_checks = 0;
    std::int32_t launch_attempts = 0;
    std::optional<cv::Mat> offline_template;  // 8-bit grey
    std::optional<cv::Mat> resume_template;   // 8-bit grey
    std::optional<common::MonoTime> last_keyguard_check;
    std::optional<common::MonoTime> last_keyguard_dismiss;
    std::optional<common::MonoTime> last_resume_tap;
    std::optional<common::MonoTime> last_offline_tap;
    std::optional<common::MonoTime> last_check;
    std::optional<common::MonoTime> last_recovery;
    std::optional<common::MonoTime> resume_deadline;
    AppWatchdogSettings settings;

    std::shared_ptr<db::Database> db;      // the check routine's settings reads
    std::shared_ptr<common::Clock> clock;  // every step's instants
    WatchdogScreen screen = default_watchdog_screen();
};

// A new watchdog with its two templates read from templates/ (a missing or unreadable resume
// template is logged; the offline one is silent).
std::unique_ptr<AppWatchdog> new_app_watchdog(std::shared_ptr<db::Database> db,
                                              std::shared_ptr<common::Clock> clock);

// config.yaml's "app_watchdog" section: "enabled" and eight settings read from the YAML values,
// then, when the section converts to a JSON object, all of it through apply_settings.
void apply_app_watchdog_config(AppWatchdog& watchdog, const resources::YamlValue& config);

// The registry's watchdog: new_app_watchdog, then apply_app_watchdog_config with the document.
std::unique_ptr<Automation> make_app_watchdog(std::shared_ptr<db::Database> db,
                                              std::shared_ptr<common::Clock> clock,
                                              const resources::YamlValue& config);

}  // namespace corvane::automations
