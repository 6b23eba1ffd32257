/*
 * Gathers the update settings by sending both locations through one lookup, where the first usable
 * source wins, and adding the version and platform name. Nothing here checks that a location is a
 * URL; for the download link that happens in open_external.
 */
#include "updates/update_config.hpp"

#include <optional>

#include "common/unicode.hpp"
#include "common/version.hpp"
#include "http/hosts.hpp"
#include "platform/folders.hpp"
#include "resources/yaml_view.hpp"

namespace corvane::updates {
namespace {

// An environment value is taken untrimmed and wins even when empty, so setting the variable to ""
// does not bring back the default. One that is not valid UTF-8 counts as unset.
std::string resolve_location(const resources::YamlValue& section, const char* variable,
                             std::string_view key, std::string fallback) {
    if (auto value = platform::process_env(variable); value && common::is_valid_utf8(*value))
        return *value;
    const resources::YamlValue entry = section.get(key);
    if (entry.kind() == resources::YamlKind::text) {
        // `trimmed` is a view into this string, so the string has to outlive it.
        const std::string text = entry.as_text().value_or("");
        const std::string_view trimmed = common::trim_white_space(text);
        if (!trimmed.empty())
            return std::string(trimmed);
    }
    return fallback;
}

}  // namespace

std::string default_manifest_url() {
    return "https://" + std::string(http::site_host) + "/downloads/manifest.json";
}

// The platform name is part of the path, so a "linux" build ends in /links/download/linux/latest.
std::string default_download_url() {
    return "https://" + std::string(http::service_host) + "/links/download/" +
           std::string(common::platform_name) + "/latest";
}

UpdateConfig update_config(const resources::ConfigMap& config, std::string_view version) {
    const resources::YamlValue section = resources::YamlValue(config).get("updates");
    UpdateConfig out;
    out.manifest_url = resolve_location(section, "MORVEL_UPDATES_MANIFEST_URL", "manifest_url",
                                        default_manifest_url());
    out.download_url = resolve_location(section, "MORVEL_UPDATES_DOWNLOAD_URL", "download_url",
                                        default_download_url());
    out.current_version = std::string(version);
    out.platform = std::string(common::platform_name);
    return out;
}

}  // namespace corvane::updates
