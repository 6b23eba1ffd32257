#pragma once
// What the server jar's lookup starts from (find_server_jar in server_tunnel.hpp).

#include <filesystem>
#include <optional>
#include <string>

#include "adb/adb_path.hpp"

namespace corvane::scrcpy {

struct JarSources {
    std::optional<std::string> variable;  // VANTOR_SCRCPY_SERVER, when set (even empty)
    adb::ResourceLookup resource_lookup;
    std::optional<std::filesystem::path> working_dir;  // none when it cannot be read
    // Whether the working folder is searched at all: a jar found there runs on the device, so
    // only development builds (CORVANE_DEV_PATHS) look.
    bool dev_paths = false;
};

}  // namespace corvane::scrcpy
