#pragma once
// The log level config.yaml asks for.

#include "common/log.hpp"
#include "resources/config_file.hpp"

namespace corvane::lib {

// The top-level "log_level" (a tagged value looked through) read by common::parse_log_level when
// it is text under the YAML 1.2 core schema; INFO for anything else or nothing.
common::LogLevel log_level_from_config(const resources::ConfigMap& config);

}  // namespace corvane::lib
