#pragma once
// The settings the program knows: one table of keys, each with the kind of value it takes and its
// bounds, whether the page may change it, and the built-in value seeded when the store lacks it.
// The backup import and the settings command both check through it; start-up seeds from it.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/result.hpp"
#include "json/value.hpp"

namespace corvane::db {

enum class SettingKind {
    boolean,       // true or false
    integer,       // a JSON integer (no fraction, no exponent) from min to max
    number,        // any JSON number from min to max
    choice,        // one of `choices`, exactly
    device_text,   // a text of at most max bytes without control characters
    package_name,  // a text of min to max bytes of ASCII letters, digits, "." and "_"
};

// The value seeding writes for an absent key; `none` for keys that stay absent until set.
struct SeededValue {
    enum class Form { none, text, floating, integer, boolean } form = Form::none;
    std::string_view text = {};
    double floating = 0;
    std::int64_t integer = 0;
    bool flag = false;
};

struct SettingRule {
    std::string_view key;
    SettingKind kind;
    double min = 0;
    double max = 0;
    std::span<const std::string_view> choices = {};
    SeededValue seeded = {};
    // False for program state that only the program writes (the page's patch never reaches it).
    bool accepted = true;
};

// Every known key, in seeding order (the seeded keys; the two onboarding keys have no seed).
std::span<const SettingRule> setting_rules();

// The rule's built-in value as JSON; none when the key is not seeded.
std::optional<json::Value> seeded_value(const SettingRule& rule);

// Accepts the pair, or fails with "Unknown setting: {key}" (the key compared exactly; program
// state counts as unknown) or "Invalid value for {key}". Changes nothing.
common::Result<void> validate_setting(std::string_view key, const json::Value& value);

// The entries a settings patch may change: every key without a ".", and of the dotted keys only
// "onboarding.completed" and "onboarding.skipped". The rest is dropped without a word.
json::Value::object_t filter_settings(json::Value::object_t patch);

}  // namespace corvane::db
