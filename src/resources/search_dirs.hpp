#pragma once
// The facts a resource lookup starts from, the list of folders it searches and the basic lookups
// over that list. Everything takes a LookupContext, so a test builds its own tree and context and
// never touches the real working folder or environment.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "platform/folders.hpp"

namespace corvane::resources {

// The development checkout's back-end folder: it holds config.yaml, templates/ and model-runtime/.
inline constexpr std::string_view backend_dir_name = "resources";

enum class PathKind { folder, file };

struct LookupContext {
    std::optional<std::filesystem::path> working_dir;   // none when it cannot be determined
    std::optional<std::filesystem::path> program_path;  // the program file itself
    // The resource folder beside the program, or why there is none.
    common::Result<std::filesystem::path> resource_dir = common::fail("resource folder unknown");
    // The platform's per-user data folder, or why there is none.
    common::Result<std::filesystem::path> data_dir = common::fail("data folder unknown");
    platform::EnvLookup env = [](const std::string&) { return std::optional<std::string>(); };
    // Whether runtime folders (code the program loads or runs) may be found by searching.
    bool dev_paths = false;
};

// The context of this process: its working folder, its own path, the platform folders, its
// environment and the build's development-paths option.
LookupContext process_context();

// "\\?\UNC\server\share" → "\\server\share", "\\?\C:\x" → "C:\x"; every other path unchanged.
std::string simplify_path(std::string_view path);

// The working folder and up to 3 parents, then the program's folder and up to 5 parents, each
// folder listed once (the first occurrence keeps its place).
std::vector<std::filesystem::path> search_dirs(const LookupContext& context);

// True when `path` exists as the wanted kind (symbolic links followed).
bool exists_as(const std::filesystem::path& path, PathKind kind);

// The first search folder joined with `name` that exists as `kind`.
std::optional<std::filesystem::path> find_in_search_dirs(const LookupContext& context,
                                                         const std::filesystem::path& name,
                                                         PathKind kind);

// A runtime folder (one that holds code the program loads or runs) found by searching. Searched
// only with dev_paths on, and a candidate is taken only when it belongs to the user or root and
// is not writable by group or others; others are skipped with a warning.
std::optional<std::filesystem::path> find_runtime_dir_in_search_dirs(
    const LookupContext& context, const std::filesystem::path& name);

// The resource folder joined with `name`, simplified, when it exists as `kind`.
std::optional<std::filesystem::path> resolve_app_resource(const LookupContext& context,
                                                          const std::filesystem::path& name,
                                                          PathKind kind);

// The path that `variable` names when it exists as `kind`. A variable that is set but names
// nothing usable is reported at warn and gives none.
std::optional<std::filesystem::path> env_resource_path(const LookupContext& context,
                                                       const std::string& variable, PathKind kind);

}  // namespace corvane::resources
