#pragma once
// The folders a desktop shell would report: the resource folder that ships beside the program and
// the per-user data folder.
//
// The platform unit is what the program needs of the OS (the executable's, resource and data
// folders, runtime libraries through DynamicLibrary) and the interfaces through which lower layers
// reach the desktop shell (window, dialogs, link opener, command calls, events, channels): the
// shell implements them, so nothing below it knows GTK or WebKit.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace corvane::platform {

// The application identifier; the data folder is named after it.
inline constexpr std::string_view app_identifier = "com.vantor.app";

// The folder "resources" beside the running executable, when it exists as a folder; otherwise the
// error "resource folder not found: {path}" (or why the program's own path is unknown).
common::Result<std::filesystem::path> resource_dir();

// The same rule for a given program folder, so it can be shown on a temporary tree.
common::Result<std::filesystem::path> resource_dir_beside(const std::filesystem::path& program_dir);

// The per-user data folder: $XDG_DATA_HOME/com.vantor.app when XDG_DATA_HOME is an absolute path,
// else $HOME/.local/share/com.vantor.app, else the error "neither XDG_DATA_HOME nor HOME is set".
// The folder is not created here.
common::Result<std::filesystem::path> app_data_dir();

// The folder the log file is written to: app_data_dir() joined with "logs", failing as that does.
// VANTOR_DATA_DIR, which moves the database, does not move it. Not created here.
common::Result<std::filesystem::path> app_log_dir();

using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The same rule over a given environment.
common::Result<std::filesystem::path> app_data_dir_from(const EnvLookup& env);

// The process environment as an EnvLookup.
std::optional<std::string> process_env(const std::string& name);

}  // namespace corvane::platform
