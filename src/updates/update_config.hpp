#pragma once
// Where the update feature looks and what it offers, gathered once at start-up: the manifest
// location and the download link (each from its environment variable, else config.yaml's
// `updates` section, else the build's default on the maker's hosts), the running version and the
// program's own platform.

#include <string>
#include <string_view>

#include "resources/config_file.hpp"

namespace corvane::updates {

struct UpdateConfig {
    std::string manifest_url;
    std::string download_url;
    std::string current_version;
    std::string platform;  // common::platform_name
};

// "https://{site host}/downloads/manifest.json" and
// "https://{service host}/links/download/{platform}/latest".
std::string default_manifest_url();
std::string default_download_url();

// Each location: MORVEL_UPDATES_MANIFEST_URL / MORVEL_UPDATES_DOWNLOAD_URL when set and valid
// UTF-8, as it stands (even empty); else `updates.manifest_url` / `updates.download_url` when it is
// a string (tags looked through) that is not blank, trimmed; else the default. Never fails.
UpdateConfig update_config(const resources::ConfigMap& config, std::string_view version);

}  // namespace corvane::updates
