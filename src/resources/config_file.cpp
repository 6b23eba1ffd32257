/*
 * Checks the path, reads it whole, rejects text that is not UTF-8 and only then parses it. Each of
 * these steps, when it fails, hands back a null node, so callers see an absent configuration
 * instead of an error and go on with their defaults. An empty file ends the same way, since empty
 * text parses to null.
 */
#include "resources/config_file.hpp"

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>

#include "common/log.hpp"
#include "common/unicode.hpp"

namespace corvane::resources {

namespace {

std::string read_text_or_empty(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return {};
    return text.str();
}

}  // namespace

ConfigMap load_config(const std::filesystem::path& path) {
    std::error_code error;
    // The error_code form reports a failed lookup through `error`, so it reaches the fallback
    // below instead of throwing.
    const auto status = std::filesystem::status(path, error);
    if (error || status.type() == std::filesystem::file_type::not_found) {
        common::logger("app_lib")->warn("Config file not found: {} — using defaults",
                                        path.string());
        return ConfigMap();
    }
    const std::string text = read_text_or_empty(path);
    // yaml-cpp takes any bytes; keys that differ only in ill-formed sequences would read as one
    // key.
    if (const auto bad = common::first_invalid_utf8(text)) {
        common::logger("app_lib")->warn(
            "Config file {} is not UTF-8 text (the first bad byte is at offset {}) — using "
            "defaults",
            path.string(), *bad);
        return ConfigMap();
    }
    try {
        return YAML::Load(text);
    } catch (const std::exception&) {
        return ConfigMap();
    }
}

}  // namespace corvane::resources
