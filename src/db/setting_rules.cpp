/*
 * Keeps a fixed table of known settings and answers questions from it: which keys exist, which
 * values they take and which value is seeded. validate_setting finds the rule for a key and hands
 * the value to accepts, which tests the JSON type and then the bounds or choices of that rule.
 * seeded_value turns the typed seed of a rule into JSON, and filter_settings picks keys by their
 * spelling without consulting the table. The table is constant, so there is no state to prepare
 * and no order of calls to keep.
 */
#include "db/setting_rules.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "common/unicode.hpp"

namespace corvane::db {

namespace {

// The rules hold spans into this array and the two below, so the arrays need static storage and
// must stand before kRules.
constexpr std::array<std::string_view, 5> kLogLevels = {"ERROR", "WARNING", "INFO", "DEBUG",
                                                        "TRACE"};
constexpr std::array<std::string_view, 2> kDetectorBackends = {"model", "legacy"};
constexpr std::array<std::string_view, 2> kGraphicsBackends = {"auto", "gles"};

using Seed = SeededValue::Form;

// This helper and the three after it fill SeededValue by position (form, text, floating, integer,
// flag), so reordering those fields means changing them as well.
constexpr SeededValue text(std::string_view value) {
    return {Seed::text, value};
}
constexpr SeededValue floating(double value) {
    return {Seed::floating, {}, value};
}
constexpr SeededValue integer(std::int64_t value) {
    return {Seed::integer, {}, 0, value};
}
constexpr SeededValue boolean(bool value) {
    return {Seed::boolean, {}, 0, 0, value};
}

// Columns are key, kind, min, max, choices, seed, accepted. The size must equal the number of
// rows: a larger one would compile and add default rules with an empty key. The zero bounds of
// boolean and choice rows are not read.
constexpr std::array<SettingRule, 16> kRules = {{
    {"adb_device", SettingKind::device_text, 0, 256, {}, text("")},
    {"app_package", SettingKind::package_name, 1, 256, {}, text("com.TechTreeGames.TheTower")},
    {"poll_interval", SettingKind::number, 0.1, 30, {}, floating(1.0)},
    {"click_jitter_px", SettingKind::integer, 0, 100, {}, integer(10)},
    {"log_level", SettingKind::choice, 0, 0, kLogLevels, text("INFO")},
    {"dry_run", SettingKind::boolean, 0, 0, {}, boolean(false)},
    {"stream_max_size", SettingKind::integer, 0, 8192, {}, integer(0)},
    {"stream_max_fps", SettingKind::integer, 0, 240, {}, integer(0)},
    {"stream_bit_rate_mbps", SettingKind::integer, 1, 256, {}, integer(64)},
    {"game_graphics_backend", SettingKind::choice, 0, 0, kGraphicsBackends, text("auto")},
    {"detector_backend", SettingKind::choice, 0, 0, kDetectorBackends, text("model")},
    {"detector_auto_report", SettingKind::boolean, 0, 0, {}, boolean(true)},
    {"health_daily_enabled", SettingKind::boolean, 0, 0, {}, boolean(true)},
    {"onboarding.completed", SettingKind::boolean},
    {"onboarding.skipped", SettingKind::boolean},
    // Program state: whether the engine runs again at the next start; written by the engine
    // commands only.
    {"engine.desired_running", SettingKind::boolean, 0, 0, {}, boolean(false), false},
}};

// Explicit ASCII ranges keep the result independent of the locale and refuse bytes of multi-byte
// characters.
bool is_package_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_';
}

bool accepts(const SettingRule& rule, const json::Value& value) {
    switch (rule.kind) {
        case SettingKind::boolean:
            return value.is_boolean();
        case SettingKind::integer: {
            // Integers only as written without fraction or exponent, which the parser keeps as
            // integers; negative integers never pass.
            const auto number = json::as_unsigned(value);
            // Both bounds are inclusive: click_jitter_px takes 100 and refuses 101.
            return number && static_cast<double>(*number) >= rule.min &&
                   static_cast<double>(*number) <= rule.max;
        }
        case SettingKind::number: {
            if (!value.is_number())
                return false;
            // A number written as an integer passes too: for poll_interval, 1 is read as 1.0 and
            // lies within 0.1 to 30, while 0.05 is refused.
            const double number = value.get<double>();
            return number >= rule.min && number <= rule.max;
        }
        case SettingKind::choice: {
            if (!value.is_string())
                return false;
            const auto& text = value.get_ref<const std::string&>();
            // The comparison is case-sensitive, so "INFO" passes for log_level and "info" does
            // not.
            return std::find(rule.choices.begin(), rule.choices.end(), text) != rule.choices.end();
        }
        case SettingKind::device_text: {
            if (!value.is_string())
                return false;
            const auto& text = value.get_ref<const std::string&>();
            // The minimum is not tested, so the empty text that seeds adb_device is valid input as
            // well.
            return static_cast<double>(text.size()) <= rule.max &&
                   !common::contains_control_char(text);
        }
        case SettingKind::package_name: {
            if (!value.is_string())
                return false;
            const auto& text = value.get_ref<const std::string&>();
            // std::all_of is true for an empty text, so the minimum of 1 is what refuses an empty
            // package name.
            return static_cast<double>(text.size()) >= rule.min &&
                   static_cast<double>(text.size()) <= rule.max &&
                   std::all_of(text.begin(), text.end(), is_package_char);
        }
    }
    return false;
}

}  // namespace

std::span<const SettingRule> setting_rules() {
    return kRules;
}

// The form decides, not the value: the empty text, 0 and false are seeds in their own right, and a
// rule with no seed gives nullopt.
std::optional<json::Value> seeded_value(const SettingRule& rule) {
    switch (rule.seeded.form) {
        case Seed::none:
            return std::nullopt;
        case Seed::text:
            return json::json_string_from_str(rule.seeded.text);
        case Seed::floating:
            return json::json_double(rule.seeded.floating);
        case Seed::integer:
            return json::json_signed(rule.seeded.integer);
        case Seed::boolean:
            return json::Value(rule.seeded.flag);
    }
    return std::nullopt;
}

common::Result<void> validate_setting(std::string_view key, const json::Value& value) {
    const auto rule = std::find_if(kRules.begin(), kRules.end(), [&](const SettingRule& candidate) {
        return candidate.key == key;
    });
    // The end test must come first, because the iterator is dereferenced from here on.
    if (rule == kRules.end() || !rule->accepted)
        return common::fail("Unknown setting: " + std::string(key));
    if (!accepts(*rule, value))
        return common::fail("Invalid value for " + std::string(key));
    return {};
}

json::Value::object_t filter_settings(json::Value::object_t patch) {
    json::Value::object_t kept;
    for (auto& [key, value] : patch) {
        // "engine.desired_running" is dropped here, while an undotted unknown key such as "foo" is
        // kept and fails only in validate_setting.
        if (key.find('.') == std::string::npos || key == "onboarding.completed" ||
            key == "onboarding.skipped") {
            kept.emplace(key, std::move(value));
        }
    }
    return kept;
}

}  // namespace corvane::db
