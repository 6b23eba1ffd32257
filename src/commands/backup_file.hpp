#pragma once
// The backup file on disk: its text made from the store a claim at a time, written through a
// temporary file of its own beside the target and a rename; read back only when it is a regular
// file no larger than an export may write.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "db/database.hpp"
#include "game_profile/service.hpp"
#include "json/value.hpp"

namespace corvane::commands {

// The largest backup file: an export refuses to write more, and an import reads every file up to
// it, so whatever the program writes it reads back.
inline constexpr std::uint64_t kBackupSizeLimit = 536'870'912;

// The backup's indented text in parts of about a mebibyte, so that making it never copies what
// was made before; `size` is the sum of their sizes.
struct BackupText {
    std::vector<std::string> parts;
    std::uint64_t size = 0;
};

// The path's final component as text (ill-formed bytes as U+FFFD), or `fallback` without one.
std::string final_component_text(const std::filesystem::path& path, std::string_view fallback);

// The path as text, ill-formed bytes as U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The text of db::export_database_json's object as json::to_pretty_text writes it, made while the
// claims are read. Past `limit` bytes: "Backup is too large to export ({size} bytes; an import
// reads at most {limit} bytes)", with nothing kept.
common::Result<BackupText> make_backup_text(db::Database& database,
                                            std::uint64_t limit = kBackupSizeLimit);

// Writes the text to a new temporary file beside `path` (created exclusively, never through a
// link, owner-only) and renames it onto `path`, replacing a file there in one step. On failure
// the temporary file is removed and the error is "Could not write backup: {system text}".
common::Result<void> write_backup_file(const std::filesystem::path& path, const BackupText& text);
common::Result<void> write_backup_file(const std::filesystem::path& path, std::string_view text);

// Reads the file (opened without waiting; "Could not read backup: not a regular file" for a FIFO
// or a device), at most one byte past `limit` ("Backup file is too large ({size} bytes; the limit
// is {limit} bytes)"), checks that it is one JSON value ("Invalid backup file: {reader text}") and
// imports it, then resets the game profile for the device the store now names, giving the
// import's result; or the text of the first failure, with the profile left alone.
common::Result<json::Value> import_backup_file(const std::filesystem::path& path,
                                               db::Database& database,
                                               game_profile::GameProfileService& profiles,
                                               std::uint64_t limit = kBackupSizeLimit);

}  // namespace corvane::commands
