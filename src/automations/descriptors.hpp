#pragma once
// The automation descriptor, the settings-form entries of a schema, the lenient readers of
// boolean settings, and the three-decimal rounding of scores in events.

#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "resources/yaml_view.hpp"

namespace corvane::automations {

// {"description","enabled","name","settings","status"}; status and settings as given.
json::Value automation_descriptor(std::string_view id, std::string_view description, bool enabled,
                                  json::Value status, json::Value settings);

// A "number" entry. The numbers keep the form they are given in (an integer 1 and a real 1.0
// differ).
json::Value number_setting(std::string_view key, std::string_view label, json::Value value,
                           json::Value min, json::Value max, json::Value step);
// A "bool" entry: key, label, type and value only.
json::Value bool_setting(std::string_view key, std::string_view label, bool value);

struct SelectOption {
    std::string value;
    std::string label;
};
// A "select" entry; "options" as [{"label","value"}] in the given order.
json::Value select_setting(std::string_view key, std::string_view label, std::string_view value,
                           const std::vector<SelectOption>& options);

// A boolean setting from the front-end or the settings store: a boolean as it is, a number when
// not zero, a text that trimmed (Unicode white space) and lowered is "1", "on", "yes" or "true";
// anything else false.
bool setting_bool(const json::Value& value);

// The same reading of a config.yaml value: a YAML boolean, or such a text (quoted and !!str
// scalars included); numbers and everything else false. Tags are looked through.
bool config_bool(const resources::YamlValue& value);

// score x 1000 to the nearest integer (halves away from zero), / 1000.
double round_confidence(double score);

}  // namespace corvane::automations
