#pragma once
// Which adb program the process runs. It is decided once at start-up (resolve_adb_path) and then
// only read; until then the bare name "adb" is used and found on PATH.
//
// Lookup order: VANTOR_ADB (the user's choice, taken when the path exists, even a folder), the
// resource folder's "platform-tools/adb", in development builds
// "<cwd>/resources/platform-tools/adb" and "<cwd>/platform-tools/adb", and finally "adb" on PATH.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace corvane::adb {

// Resolves a path relative to the application's resource folder, or says why it cannot.
using ResourceLookup =
    std::function<common::Result<std::filesystem::path>(std::string_view relative)>;

// What the lookup starts from; the process's own sources are read by resolve_adb_path.
struct AdbSources {
    std::optional<std::string> vantor_adb;  // the variable's value, when it is set
    ResourceLookup resource_lookup;
    std::optional<std::filesystem::path> working_dir;  // none when it cannot be determined
    // Whether to look under the working folder; anyone who can write there would choose the
    // program we run, so only development builds (CORVANE_DEV_PATHS) do it.
    bool dev_paths = false;
};

// The adb program the sources give, with the log lines of the lookup (target "app_lib::adb").
std::string find_adb_program(const AdbSources& sources);

// Decides the process's adb program from VANTOR_ADB, `resource_lookup`, the working folder and
// the build's CORVANE_DEV_PATHS option. Does nothing once the program is set.
void resolve_adb_path(const ResourceLookup& resource_lookup);

// Sets the process's adb program unless it is already set; true when this call set it.
bool set_adb_path(std::string path);

// The program every adb command starts: the one set, else "adb".
std::string adb_program();

}  // namespace corvane::adb
