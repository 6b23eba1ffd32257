/*
 * Chooses a program from an ordered list of sources and keeps the choice in one process-wide cell
 * that is set at most once. find_adb_program works only from the sources handed to it, checking
 * paths on disk and logging the outcome; resolve_adb_path gathers the process's own sources, runs
 * it and stores the answer through set_adb_path. adb_program reads the cell and gives the bare
 * name while nothing is stored.
 */
#include "adb/adb_path.hpp"

#include <cstdlib>
#include <system_error>

#include "adb/log_target.hpp"
#include "common/log.hpp"
#include "common/set_once.hpp"
#include "resources/file_names.hpp"

namespace corvane::adb {

namespace {

// The local static is built on first use, so a caller running during static initialisation still
// finds a constructed cell.
common::SetOnce<std::string>& program_cell() {
    static common::SetOnce<std::string> cell;
    return cell;
}

// "Exists" means its metadata can be read; a folder counts.
bool path_exists(const std::filesystem::path& path) {
    // The error_code overload reports a failed lookup without throwing; an unreadable path then
    // counts as absent.
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    return !error && std::filesystem::exists(status);
}

std::string chosen(std::string_view source, const std::filesystem::path& path) {
    common::logger(log_target)->info("ADB: using binary from {} ({})", source, path.string());
    return path.string();
}

}  // namespace

std::string find_adb_program(const AdbSources& sources) {
    const auto log = common::logger(log_target);
    const std::filesystem::path platform_tools_adb =
        std::filesystem::path("platform-tools") / resources::adb_program;

    if (sources.vantor_adb) {
        // Not trimmed: the value is the user's path as written.
        if (path_exists(*sources.vantor_adb))
            return chosen("VANTOR_ADB env", *sources.vantor_adb);
        // A wrong VANTOR_ADB does not end the lookup: after the warning the remaining sources are
        // tried.
        log->warn("ADB: VANTOR_ADB set but path does not exist: {}", *sources.vantor_adb);
    }

    if (sources.resource_lookup) {
        const auto bundled = sources.resource_lookup(platform_tools_adb.string());
        if (!bundled) {
            log->warn("ADB: failed to resolve bundled resource path: {}", bundled.error());
        } else if (path_exists(*bundled)) {
            return chosen("bundled resource", *bundled);
        }
    }

    if (sources.dev_paths && sources.working_dir) {
        for (const auto& candidate : {*sources.working_dir / "resources" / platform_tools_adb,
                                      *sources.working_dir / platform_tools_adb}) {
            if (path_exists(candidate))
                return chosen("dev source", candidate);
        }
    }

    log->warn("ADB: no bundled binary found \u2014 falling back to system '{}' on PATH",
              resources::adb_program);
    return std::string(resources::adb_program);
}

void resolve_adb_path(const ResourceLookup& resource_lookup) {
    // A later call stops here, before it repeats the disk checks and their log lines.
    if (program_cell().has_value())
        return;
    AdbSources sources;
    if (const char* value = std::getenv("VANTOR_ADB"); value != nullptr)
        sources.vantor_adb = value;
    sources.resource_lookup = resource_lookup;
    std::error_code error;
    auto cwd = std::filesystem::current_path(error);
    if (!error)
        sources.working_dir = std::move(cwd);
    sources.dev_paths = CORVANE_DEV_PATHS != 0;
    set_adb_path(find_adb_program(sources));
}

bool set_adb_path(std::string path) {
    return program_cell().set(std::move(path));
}

std::string adb_program() {
    return program_cell().get().value_or(std::string(resources::adb_program));
}

}  // namespace corvane::adb
