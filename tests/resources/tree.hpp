#pragma once
// Temporary folder trees and lookup contexts over them, for the resource lookup tests.

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "resources/search_dirs.hpp"
#include "support/temp_dir.hpp"

namespace corvane::resources::test_tree {

namespace fs = std::filesystem;

inline fs::path make_dir(const fs::path& dir, fs::perms mode = fs::perms(0755)) {
    fs::create_directories(dir);
    fs::permissions(dir, mode, fs::perm_options::replace);
    return dir;
}

inline fs::path make_file(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
    return file;
}

// A context with the working folder and the program given, no resource folder, no data folder
// and the environment `env`.
inline LookupContext context_for(std::optional<fs::path> working_dir,
                                 std::optional<fs::path> program_path,
                                 std::map<std::string, std::string> env = {}) {
    LookupContext context;
    context.working_dir = std::move(working_dir);
    context.program_path = std::move(program_path);
    context.env = [env = std::move(env)](const std::string& name) -> std::optional<std::string> {
        auto found = env.find(name);
        if (found == env.end())
            return std::nullopt;
        return found->second;
    };
    context.dev_paths = true;
    return context;
}

}  // namespace corvane::resources::test_tree
