/*
 * Builds the ordered folder list behind the resource lookups and tests candidates against it.
 * process_context() gathers the inputs, search_dirs() turns them into the list, and the find
 * functions join a name to each folder and stop at the first match. Lookups read only the context
 * and the file system, and a failed file check counts as not found instead of throwing.
 */
#include "resources/search_dirs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "common/log.hpp"
#include "platform/executable.hpp"

namespace corvane::resources {

namespace fs = std::filesystem;

namespace {

auto search_log() {
    return common::logger("app_lib::resources");
}

// Folders are compared and listed in this form, so two spellings that simplify_path() makes equal
// count as one.
fs::path simplified(const fs::path& path) {
    return fs::path(simplify_path(std::string_view(path.native())));
}

// Appends `start` and up to `parents` folders above it, skipping folders already listed.
void append_with_parents(std::vector<fs::path>& list, const fs::path& start, int parents) {
    fs::path current = start;
    // The start folder is step 0, so `parents` of 3 visits at most four folders: "/a/b/c/d",
    // "/a/b/c", "/a/b" and "/a". A folder already listed is skipped but the walk goes on, because
    // its parents may still be new.
    for (int step = 0; step <= parents; ++step) {
        fs::path dir = simplified(current);
        if (std::find(list.begin(), list.end(), dir) == list.end()) {
            list.push_back(std::move(dir));
        }
        // The root is its own parent and a one-part relative path has an empty one; both end the
        // walk early.
        fs::path parent = current.parent_path();
        if (parent == current || parent.empty())
            break;
        current = std::move(parent);
    }
}

// A folder that others can write to could have been planted to make the program load its code.
bool is_trusted_runtime_dir(const fs::path& dir) {
    struct stat info {};
    // stat follows symbolic links, so the owner and mode checked are those of the folder a link
    // leads to. A folder that cannot be examined is refused.
    if (::stat(dir.c_str(), &info) != 0)
        return false;
    // Both conditions must hold: a folder of the effective user with mode 0755 passes, one with
    // 0775 fails on the group write bit.
    const bool owner_ok = info.st_uid == ::geteuid() || info.st_uid == 0;
    const bool shared_write = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return owner_ok && !shared_write;
}

}  // namespace

LookupContext process_context() {
    LookupContext context;
    std::error_code error;
    // On an error the working folder stays unset, and search_dirs() then lists only the program's
    // side.
    fs::path cwd = fs::current_path(error);
    if (!error)
        context.working_dir = std::move(cwd);
    if (auto program = platform::executable_path())
        context.program_path = *program;
    context.resource_dir = platform::resource_dir();
    context.data_dir = platform::app_data_dir();
    context.env = platform::process_env;
    context.dev_paths = CORVANE_DEV_PATHS != 0;
    return context;
}

std::string simplify_path(std::string_view path) {
    constexpr std::string_view unc_prefix = R"(\\?\UNC\)";
    constexpr std::string_view verbatim_prefix = R"(\\?\)";
    // The UNC form has to be tested first, since the shorter verbatim prefix matches it too.
    if (path.starts_with(unc_prefix)) {
        return std::string(R"(\\)") + std::string(path.substr(unc_prefix.size()));
    }
    if (path.starts_with(verbatim_prefix)) {
        std::string_view rest = path.substr(verbatim_prefix.size());
        // Only a drive path such as "C:\x" keeps its meaning without the prefix; other verbatim
        // paths are returned whole.
        const bool drive =
            rest.size() >= 3 &&
            ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z')) &&
            rest[1] == ':' && rest[2] == '\\';
        if (drive)
            return std::string(rest);
    }
    return std::string(path);
}

std::vector<fs::path> search_dirs(const LookupContext& context) {
    std::vector<fs::path> list;
    // The working folder's side goes first, so its match wins over one near the program. With both
    // known the list holds at most 4 + 6 = 10 folders.
    if (context.working_dir)
        append_with_parents(list, *context.working_dir, 3);
    if (context.program_path)
        append_with_parents(list, context.program_path->parent_path(), 5);
    return list;
}

bool exists_as(const fs::path& path, PathKind kind) {
    std::error_code error;
    return kind == PathKind::folder ? fs::is_directory(path, error)
                                    : fs::is_regular_file(path, error);
}

std::optional<fs::path> find_in_search_dirs(const LookupContext& context, const fs::path& name,
                                            PathKind kind) {
    for (const auto& dir : search_dirs(context)) {
        fs::path candidate = dir / name;
        if (exists_as(candidate, kind))
            return candidate;
    }
    return std::nullopt;
}

std::optional<fs::path> find_runtime_dir_in_search_dirs(const LookupContext& context,
                                                        const fs::path& name) {
    if (!context.dev_paths)
        return std::nullopt;
    for (const auto& dir : search_dirs(context)) {
        fs::path candidate = dir / name;
        if (!exists_as(candidate, PathKind::folder))
            continue;
        // A refused folder is only passed over; a later search folder can still supply the name.
        if (is_trusted_runtime_dir(candidate))
            return candidate;
        search_log()->warn(
            "Ignoring runtime folder {}: it must belong to you or root and must not be writable by "
            "group or others",
            candidate.string());
    }
    return std::nullopt;
}

std::optional<fs::path> resolve_app_resource(const LookupContext& context, const fs::path& name,
                                             PathKind kind) {
    if (!context.resource_dir)
        return std::nullopt;
    fs::path candidate = simplified(*context.resource_dir / name);
    if (!exists_as(candidate, kind))
        return std::nullopt;
    return candidate;
}

std::optional<fs::path> env_resource_path(const LookupContext& context, const std::string& variable,
                                          PathKind kind) {
    auto value = context.env(variable);
    if (!value)
        return std::nullopt;
    fs::path candidate(*value);
    // A variable set to an empty value gets the same warning as one naming a missing path; only an
    // unset variable is silent.
    if (!value->empty() && exists_as(candidate, kind))
        return candidate;
    search_log()->warn("{} is set but does not resolve to an existing path: {}", variable, *value);
    return std::nullopt;
}

}  // namespace corvane::resources
