#pragma once
// The backup file on disk: written through a temporary file of its own beside the target and a
// rename; read back only when it is a regular file of at most 32 MiB.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "db/database.hpp"
#include "json/value.hpp"

namespace corvane::commands {

inline constexpr std::uint64_t kBackupReadLimit = 33'554'432;

// The path's final component as text (ill-formed bytes as U+FFFD), or `fallback` without one.
std::string final_component_text(const std::filesystem::path& path, std::string_view fallback);

// The path as text, ill-formed bytes as U+FFFD.
std::string path_text(const std::filesystem::path& path);

// Writes `text` to a new ".{name}.{pid}.{n}.tmp" beside `path` (created exclusively, never through
// a link, owner-only) and renames it onto `path`, replacing a file there in one step. On failure
// the temporary file is removed and the error is "Could not write backup: {system text}".
common::Result<void> write_backup_file(const std::filesystem::path& path, std::string_view text);

// Reads the file (opened without waiting; "Could not read backup: not a regular file" for a FIFO
// or a device), at most one byte past the limit ("Backup file is too large ({MiB} MiB; the limit
// is 32 MiB)"), parses one JSON value ("Invalid backup file: {reader text}") and imports it,
// giving the import's result or its text.
common::Result<json::Value> import_backup_file(const std::filesystem::path& path,
                                               db::Database& database);

}  // namespace corvane::commands
