#pragma once
// The build folder a test or benchmark runs from, found from its own executable, and the paths of
// the build and the checkout named relative to it. test_paths.hpp (cmake/TestPaths.cmake) names its
// paths this way so that the files that include it compile to the same bytes in every checkout, and
// the compiler cache serves a clone in another folder; they are resolved once per process, when
// first used.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

namespace corvane::test {

// The nearest folder above the running executable that holds CMakeCache.txt.
inline const std::filesystem::path& build_folder() {
    static const std::filesystem::path folder = [] {
        std::error_code error;
        const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
        for (std::filesystem::path at = exe.parent_path(); !error && !at.empty();
             at = at.parent_path()) {
            if (std::filesystem::exists(at / "CMakeCache.txt", error))
                return at;
            if (at == at.root_path())
                break;
        }
        std::fprintf(stderr, "no build folder (CMakeCache.txt) above %s\n", exe.c_str());
        std::abort();
    }();
    return folder;
}

// `relative` (to the build folder) as an absolute path; the text lives as long as the process, so
// it serves where a literal did.
inline const char* in_build_folder(const char* relative) {
    static std::mutex lock;
    static std::map<std::string, std::string> resolved;
    const std::lock_guard guard(lock);
    auto [at, added] = resolved.try_emplace(relative);
    if (added)
        at->second = (build_folder() / relative).lexically_normal().string();
    return at->second.c_str();
}

}  // namespace corvane::test
