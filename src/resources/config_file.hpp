#pragma once
// config.yaml as one parsed document. Start-up reads it once and hands the same value to the log
// level, the settings seeding, the update configuration and the engine; the support-report builder
// reads it too. Readers look keys up through resources::YamlValue and use their own defaults when
// nothing is found.

#include <filesystem>

#include <yaml-cpp/yaml.h>

namespace corvane::resources {

// The parsed document, normally a mapping; null when the file is missing, unreadable or not YAML.
using ConfigMap = YAML::Node;

// Reads and parses `path`. A path whose metadata cannot be read logs WARN (target "app_lib")
// "Config file not found: {path} — using defaults"; a read error counts as empty text; a parse
// error gives null without a record. Nothing is run or opened on the document's say.
ConfigMap load_config(const std::filesystem::path& path);

}  // namespace corvane::resources
