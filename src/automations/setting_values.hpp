#pragma once
// The number readers of the automations' apply_settings and config.yaml sections. An absent key or
// a value of another kind reads as none, and the caller leaves its setting as it is.

#include <cstdint>
#include <optional>
#include <string_view>

#include "json/value.hpp"
#include "resources/yaml_view.hpp"

namespace corvane::automations {

// A finite JSON number under `key` of a settings object (integers as reals).
std::optional<double> setting_number(const json::Value& settings, std::string_view key);
// A JSON integer under `key` (a real such as 10.0 does not count), held at the ends of the 64-bit
// signed range.
std::optional<std::int64_t> setting_integer(const json::Value& settings, std::string_view key);

// A number of a config.yaml section other than NaN.
std::optional<double> config_number(const resources::YamlValue& value);
// The section's "enabled": true only for the YAML boolean true.
bool config_enabled(const resources::YamlValue& section);

}  // namespace corvane::automations
