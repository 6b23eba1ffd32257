/*
 * Follows the kernel's /proc/self/exe link to the running program and takes the parent of that
 * path as its folder, handing on any failure as an error result.
 */
#include "platform/executable.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

namespace corvane::platform {

common::Result<std::filesystem::path> executable_path() {
    std::error_code error;
    // The error_code overload reports a failure without throwing.
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return common::fail(
            fmt::format("Could not find the program's own path: {}", error.message()));
    return path;
}

common::Result<std::filesystem::path> executable_dir() {
    auto path = executable_path();
    if (!path)
        return common::fail(path.error());
    return path->parent_path();
}

}  // namespace corvane::platform
