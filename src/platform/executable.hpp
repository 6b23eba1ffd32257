#pragma once
// Where the running program itself lives (the folder that resources/ ships beside).

#include <filesystem>

#include "common/result.hpp"

namespace corvane::platform {

// The absolute path of the running executable, read from /proc/self/exe.
common::Result<std::filesystem::path> executable_path();

// The folder that holds the running executable.
common::Result<std::filesystem::path> executable_dir();

}  // namespace corvane::platform
