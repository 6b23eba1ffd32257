/*
 * Looks up one key of the parsed configuration and turns its text into a level, with INFO as the
 * fallback.
 */
#include "lib/log_level.hpp"

#include "resources/yaml_view.hpp"

namespace corvane::lib {

common::LogLevel log_level_from_config(const resources::ConfigMap& config) {
    const auto text = resources::YamlValue(config).get("log_level").as_text();
    if (!text)
        return common::LogLevel::info;
    return common::parse_log_level(*text);
}

}  // namespace corvane::lib
