#pragma once
// The key-by-key check of user settings: one table of accepted keys, each with the kind of value it
// takes and its bounds. The backup import and the settings command both check through it.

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

struct SettingRule {
    std::string_view key;
    SettingKind kind;
    double min = 0;
    double max = 0;
    std::span<const std::string_view> choices = {};
};

// Every accepted key, in one table (the settings command adds defaults and seeding beside it).
std::span<const SettingRule> setting_rules();

// Accepts the pair, or fails with "Unknown setting: {key}" (the key compared exactly) or
// "Invalid value for {key}". Changes nothing.
common::Result<void> validate_setting(std::string_view key, const json::Value& value);

}  // namespace corvane::db
