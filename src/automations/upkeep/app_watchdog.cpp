/*
 * Holds the watchdog's settings, status and start-up, while the check itself runs in
 * app_watchdog_check on the same object's public fields. One table of rows ties a settings key to
 * its field, its accepted range and its schema entry; the JSON path, the YAML path and the schema
 * all go through it, so a new setting needs a row there. The step entry points differ only in
 * where the picture comes from and end in the same check. At start-up the templates are loaded
 * first and the config section is applied after them.
 */
#include "automations/upkeep/app_watchdog.hpp"

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

#include <opencv2/imgcodecs.hpp>

#include "automations/descriptors.hpp"
#include "automations/registry_table.hpp"
#include "automations/upkeep/app_watchdog_check.hpp"
#include "common/log.hpp"
#include "resources/resource_paths.hpp"
#include "vision/png_image.hpp"

namespace corvane::automations {
namespace {

// As a maximum this makes the std::min in store_seconds change nothing, so such a setting keeps
// only its lower bound.
constexpr double no_upper_bound = std::numeric_limits<double>::infinity();

// A real setting: the accepted range; a non-finite value is always passed over.
struct Seconds {
    double AppWatchdogSettings::*field;
    double min;
    double max;
};
// A count: integers only, saturated to 32 bits, then raised to at least 1.
struct Count {
    std::int32_t AppWatchdogSettings::*field;
};
struct Flag {
    bool AppWatchdogSettings::*field;
};

// The kind of `rule` decides how a value is read, checked and stored, and which schema entry is
// built. The ui_ values are not used for flags and do not limit what is stored.
struct SettingRow {
    std::string_view key;
    std::string_view label;
    std::variant<Flag, Seconds, Count> rule;
    // What the schema announces to the front-end (numbers only): min, max, step as written.
    json::Value ui_min;
    json::Value ui_max;
    json::Value ui_step;
};

using S = AppWatchdogSettings;

// The fifteen settings in the schema's order.
const std::array<SettingRow, 15>& setting_rows() {
    // Built on the first call and kept from then on, so pointers to its rows stay valid. The
    // announced range and the accepted one are separate: check_interval_secs is shown as 1 to 300,
    // yet 0 or 1000 is stored as given, and resume_after_restart_timeout_secs is shown up to 300
    // but accepted up to 3600.
    static const std::array<SettingRow, 15> rows{{
        {"keyguard_recovery_enabled",
         "Recover Keyguard",
         Flag{&S::keyguard_recovery_enabled},
         {},
         {},
         {}},
        {"keyguard_recovery_cooldown_secs", "Keyguard Recovery Cooldown (s)",
         Seconds{&S::keyguard_recovery_cooldown_secs, 0.0, 600.0}, 0, 600, 1},
        {"post_boot_grace_secs", "Post-Boot Grace (s)",
         Seconds{&S::post_boot_grace_secs, 0.0, 600.0}, 0, 600, 1},
        {"resume_prompt_tap_cooldown_secs", "Resume Tap Cooldown (s)",
         Seconds{&S::resume_prompt_tap_cooldown_secs, 0.0, 600.0}, 0, 600, 1},
        {"offline_dialog_recovery_enabled",
         "Dismiss Offline Dialog",
         Flag{&S::offline_dialog_recovery_enabled},
         {},
         {},
         {}},
        {"offline_dialog_match_threshold", "Offline Dialog Threshold",
         Seconds{&S::offline_dialog_match_threshold, 0.5, 1.0}, 0.5, 1, 0.05},
        {"offline_dialog_tap_cooldown_secs", "Offline Dialog Tap Cooldown (s)",
         Seconds{&S::offline_dialog_tap_cooldown_secs, 0.0, 600.0}, 0, 600, 1},
        {"check_interval_secs", "Check Interval (s)",
         Seconds{&S::check_interval_secs, 0.0, no_upper_bound}, 1.0, 300.0, 1.0},
        {"bad_check_threshold", "Bad Checks Before Recovery", Count{&S::bad_check_threshold}, 1, 10,
         1},
        {"recovery_cooldown_secs", "Recovery Cooldown (s)",
         Seconds{&S::recovery_cooldown_secs, 0.0, no_upper_bound}, 0.0, 600.0, 5.0},
        {"hard_restart_after_failed_launches", "Hard Restart After Failed Launches",
         Count{&S::hard_restart_after_failed_launches}, 1, 10, 1},
        {"recover_when_out_of_focus",
         "Recover When Out Of Focus",
         Flag{&S::recover_when_out_of_focus},
         {},
         {},
         {}},
        {"resume_after_restart_enabled",
         "Resume After Restart",
         Flag{&S::resume_after_restart_enabled},
         {},
         {},
         {}},
        {"resume_after_restart_timeout_secs", "Resume Timeout (s)",
         Seconds{&S::resume_after_restart_timeout_secs, 0.0, 3600.0}, 0.0, 300.0, 5.0},
        {"resume_after_restart_match_threshold", "Resume Match Threshold",
         Seconds{&S::resume_after_restart_match_threshold, 0.1, 1.0}, 0.1, 1.0, 0.05},
    }};
    return rows;
}

// The keys config.yaml's section sets from its YAML values before the whole section goes
// through apply_settings.
constexpr std::array<std::string_view, 8> config_keys{
    "check_interval_secs",
    "bad_check_threshold",
    "recovery_cooldown_secs",
    "hard_restart_after_failed_launches",
    "recover_when_out_of_focus",
    "resume_after_restart_enabled",
    "resume_after_restart_timeout_secs",
    "resume_after_restart_match_threshold",
};

// A null answer is how apply_settings tells a foreign key, such as the config section's own
// "enabled", from a setting.
const SettingRow* find_row(std::string_view key) {
    for (const SettingRow& row : setting_rows()) {
        if (row.key == key)
            return &row;
    }
    return nullptr;
}

void store_seconds(S& settings, const Seconds& rule, double value) {
    if (!std::isfinite(value))
        return;
    settings.*rule.field = std::min(std::max(value, rule.min), rule.max);
}

// The limits are applied in 64 bits before the cast, so nothing wraps: -5 and 0 become 1, and
// 3000000000 becomes 2147483647.
void store_count(S& settings, const Count& rule, std::int64_t value) {
    constexpr std::int64_t top = std::numeric_limits<std::int32_t>::max();
    settings.*rule.field =
        static_cast<std::int32_t>(std::max<std::int64_t>(1, std::min(value, top)));
}

// One key from the front-end or the store.
void apply_json(S& settings, const SettingRow& row, const json::Value& value) {
    if (const auto* flag = std::get_if<Flag>(&row.rule)) {
        settings.*flag->field = setting_bool(value);
    } else if (const auto* seconds = std::get_if<Seconds>(&row.rule)) {
        if (value.is_number())
            store_seconds(settings, *seconds, value.get<double>());
    } else if (const auto* count = std::get_if<Count>(&row.rule)) {
        // A real such as 2.0 leaves the count as it is, while a Seconds row takes integers and
        // reals alike.
        if (value.is_number_integer()) {
            if (const auto integer = json::as_signed(value))
                store_count(settings, *count, *integer);
        }
    }
}

// One key of config.yaml's section, read from its YAML value.
void apply_yaml(S& settings, const SettingRow& row, const resources::YamlValue& value) {
    // Stores through the same functions as apply_json, so numbers from both sources meet the same
    // limits.
    if (const auto* flag = std::get_if<Flag>(&row.rule)) {
        settings.*flag->field = config_bool(value);
    } else if (const auto* seconds = std::get_if<Seconds>(&row.rule)) {
        if (const auto number = value.as_number())
            store_seconds(settings, *seconds, *number);
    } else if (const auto* count = std::get_if<Count>(&row.rule)) {
        if (const auto integer = value.as_i64())
            store_count(settings, *count, *integer);
    }
}

json::Value schema_entry(const S& settings, const SettingRow& row) {
    if (const auto* flag = std::get_if<Flag>(&row.rule))
        return bool_setting(row.key, row.label, settings.*flag->field);
    json::Value value;
    // std::get cannot throw below, since Flag and Seconds are ruled out by then; a fourth kind of
    // rule would need its own branch.
    if (const auto* seconds = std::get_if<Seconds>(&row.rule))
        value = json::json_double(settings.*seconds->field);
    else
        value = json::json_signed(settings.*std::get<Count>(row.rule).field);
    return number_setting(row.key, row.label, std::move(value), row.ui_min, row.ui_max,
                          row.ui_step);
}

json::Value optional_text(const std::optional<std::string>& text) {
    return text ? json::Value(*text) : json::Value(nullptr);
}

json::Value optional_real(const std::optional<double>& number) {
    return number ? json::json_double(*number) : json::Value(nullptr);
}

// The check routine takes null as "no picture". The pointer is borrowed from the caller's matrix
// and holds only as long as that matrix lives.
const cv::Mat* image_or_none(const cv::Mat& image) {
    return image.empty() ? nullptr : &image;
}

// The 8-bit grey picture at `path`, or none when it cannot be read or is empty. A missing file
// is not handed to OpenCV, whose own warning would repeat on every start.
std::optional<cv::Mat> read_grey(const std::filesystem::path& path) {
    auto image = vision::read_png_file(path, cv::IMREAD_GRAYSCALE);
    if (!image)
        return std::nullopt;
    return std::move(*image);
}

}  // namespace

// The bound is inclusive: after exactly 30 s a 30 s cooldown is over. A timer that was never set,
// or was cleared by reset, holds nothing back.
bool secs_passed(const std::optional<common::MonoTime>& since, common::MonoTime now, double secs) {
    if (!since)
        return true;
    const double span = std::chrono::duration<double>(now - *since).count();
    return span >= secs;
}

AppWatchdog::AppWatchdog(std::shared_ptr<db::Database> database,
                         std::shared_ptr<common::Clock> step_clock)
    : db(std::move(database)), clock(std::move(step_clock)) {}

std::string_view AppWatchdog::id() const {
    return app_watchdog_id;
}

std::string_view AppWatchdog::description() const {
    return registry_description(app_watchdog_id).value_or("");
}

json::Value AppWatchdog::settings_schema() {
    json::Value schema = json::Value::array();
    for (const SettingRow& row : setting_rows())
        schema.push_back(schema_entry(settings, row));
    return schema;
}

// Works key by key, so one unusable value does not stop the others, and keys left out keep their
// setting. The check routine reads the settings object directly, so a change counts from the next
// step without a reset.
void AppWatchdog::apply_settings(const json::Value& patch) {
    if (!patch.is_object())
        return;
    for (const auto& [key, value] : patch.items()) {
        if (const SettingRow* row = find_row(key))
            apply_json(settings, *row, value);
    }
}

StepEvent AppWatchdog::step_on_image(const cv::Mat& image, const std::string& adb_device,
                                     bool dry_run) {
    return app_watchdog_check(*this, image_or_none(image), adb_device, dry_run);
}

StepEvent AppWatchdog::step_on_frame(const Frame& frame, const std::string& adb_device,
                                     bool dry_run) {
    return app_watchdog_check(*this, image_or_none(frame.grey), adb_device, dry_run);
}

StepEvent AppWatchdog::tick(const StepContext& context) {
    return app_watchdog_check(*this, image_or_none(context.frame.grey), context.adb_device,
                              context.dry_run);
}

// A lost capture still runs the check, since the lock screen and the app's state are read from the
// device and not from the picture.
StepEvent AppWatchdog::on_capture_lost(const std::string& adb_device, bool dry_run) {
    return app_watchdog_check(*this, nullptr, adb_device, dry_run);
}

// With the instants gone, the next step may check the lock screen and the game at once, and a
// running recovery cooldown is dropped. Clearing the deadline along with the state keeps a later
// lock-screen recovery from putting the watchdog back into the resume wait, and launch_attempts at
// 0 makes the next recovery a plain launch.
void AppWatchdog::reset() {
    state = "idle";
    last_keyguard_check.reset();
    last_keyguard_dismiss.reset();
    last_resume_tap.reset();
    last_offline_tap.reset();
    last_check.reset();
    last_recovery.reset();
    resume_deadline.reset();
    keyguard_showing.reset();
    bad_checks = 0;
    launch_attempts = 0;
}

bool AppWatchdog::waiting_for_resume_template() const {
    return settings.resume_after_restart_enabled && !resume_template;
}

json::Value AppWatchdog::status_snapshot() {
    // Only the reported text changes: `state` itself keeps its value, because the check routine
    // picks its branch by it. The missing-template text covers any other state, even "healthy".
    const bool waiting = waiting_for_resume_template();
    return json::Value{
        {"state", waiting ? std::string("waiting_for_resume_template") : state},
        {"recoveries", json::json_unsigned(recoveries)},
        {"keyguard_recoveries", json::json_unsigned(keyguard_recoveries)},
        {"keyguard_showing", keyguard_showing ? json::Value(*keyguard_showing) : nullptr},
        {"device_uptime_secs", optional_real(device_uptime_secs)},
        {"offline_dialog_recoveries", json::json_unsigned(offline_dialog_recoveries)},
        {"resumes_after_restart", json::json_unsigned(resumes_after_restart)},
        {"bad_checks", json::json_signed(bad_checks)},
        {"last_reason", optional_text(last_reason)},
        {"last_action", optional_text(last_action)},
        {"foreground_package", optional_text(foreground_package)},
        {"is_running", is_running ? json::Value(*is_running) : nullptr},
        {"last_error", optional_text(last_error)},
        {"last_resume_confidence", optional_real(last_resume_confidence)},
        {"note", waiting ? "Resume template not found -- place resume_after_restart.png in "
                           "templates/"
                         : ""},
    };
}

std::unique_ptr<AppWatchdog> new_app_watchdog(std::shared_ptr<db::Database> db,
                                              std::shared_ptr<common::Clock> clock) {
    const auto log = common::logger(app_watchdog_log_target);
    auto watchdog = std::make_unique<AppWatchdog>(std::move(db), std::move(clock));
    watchdog->offline_template =
        read_grey(resources::resolve_resource_path("templates/offline_ok.png"));

    const std::filesystem::path resume_path =
        resources::resolve_resource_path("templates/resume_after_restart.png");
    std::error_code error;
    // The error_code form keeps a failed file query from throwing; it is then logged like a
    // missing file, and the watchdog starts without the template.
    const auto status = std::filesystem::status(resume_path, error);
    if (error || !std::filesystem::exists(status)) {
        log->warn("[app_watchdog] Resume template not found: {}", resume_path.string());
        return watchdog;
    }
    watchdog->resume_template = read_grey(resume_path);
    if (!watchdog->resume_template) {
        log->warn("[app_watchdog] Could not read resume template: {}", resume_path.string());
        return watchdog;
    }
    log->info("[app_watchdog] Loaded resume template ({}x{}) from {}",
              watchdog->resume_template->cols, watchdog->resume_template->rows,
              resume_path.string());
    return watchdog;
}

void apply_app_watchdog_config(AppWatchdog& watchdog, const resources::YamlValue& config) {
    const resources::YamlValue section = config.get("app_watchdog");
    if (!section.present())
        return;
    // Set even when the section has no "enabled" key; the switch then takes whatever config_bool
    // makes of an absent value.
    watchdog.switched_on = config_bool(section.get("enabled"));
    // find_row is dereferenced untested, so each name in config_keys must also be a row of
    // setting_rows. A key the section lacks keeps its value.
    for (std::string_view key : config_keys) {
        const resources::YamlValue value = section.get(key);
        if (value.present())
            apply_yaml(watchdog.settings, *find_row(key), value);
    }
    // The second pass brings in the seven settings not named in config_keys and repeats the other
    // eight from their JSON form. When the section does not convert, what was read above still
    // stands and the seven stay as they were.
    const auto converted = resources::yaml_to_json(section);
    if (converted && converted->is_object())
        watchdog.apply_settings(*converted);
}

std::unique_ptr<Automation> make_app_watchdog(std::shared_ptr<db::Database> db,
                                              std::shared_ptr<common::Clock> clock,
                                              const resources::YamlValue& config) {
    auto watchdog = new_app_watchdog(std::move(db), std::move(clock));
    apply_app_watchdog_config(*watchdog, config);
    return watchdog;
}

}  // namespace corvane::automations
