/*
 * Works out folder paths from the program's location and from the environment, creating nothing.
 * The rules sit in functions that take their input as a parameter, and resource_dir and
 * app_data_dir feed them the real program folder and process_env.
 */
#include "platform/folders.hpp"

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "platform/executable.hpp"

namespace corvane::platform {

namespace fs = std::filesystem;

common::Result<fs::path> resource_dir_beside(const fs::path& program_dir) {
    fs::path candidate = program_dir / "resources";
    std::error_code error;
    // A missing folder, a plain file and a failed check all end here; the error code is only
    // passed so that nothing is thrown.
    if (!fs::is_directory(candidate, error)) {
        return common::fail(fmt::format("resource folder not found: {}", candidate.string()));
    }
    return candidate;
}

common::Result<fs::path> resource_dir() {
    auto dir = executable_dir();
    if (!dir)
        return common::fail(dir.error());
    return resource_dir_beside(*dir);
}

common::Result<fs::path> app_data_dir_from(const EnvLookup& env) {
    // XDG says a relative XDG_DATA_HOME is invalid and must be ignored.
    if (auto xdg = env("XDG_DATA_HOME"); xdg && fs::path(*xdg).is_absolute()) {
        return fs::path(*xdg) / app_identifier;
    }
    // An empty HOME counts as unset, since joining onto it would give a relative path.
    if (auto home = env("HOME"); home && !home->empty()) {
        return fs::path(*home) / ".local" / "share" / app_identifier;
    }
    return common::fail("neither XDG_DATA_HOME nor HOME is set");
}

common::Result<fs::path> app_data_dir() {
    return app_data_dir_from(process_env);
}

common::Result<fs::path> app_log_dir() {
    auto data = app_data_dir();
    if (!data)
        return common::fail(data.error());
    return *data / "logs";
}

std::optional<std::string> process_env(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr)
        return std::nullopt;
    // Copied, because a later change to the environment may overwrite getenv's buffer.
    return std::string(value);
}

}  // namespace corvane::platform
