#pragma once
// The claim-reward migration that open_database runs on every start: it gives old claim rows
// their gem amount, raises 5-gem static-gem claims from the reward cut-off on to 6, and rebuilds a
// claims table whose gem_amount is missing or nullable. Before it changes anything it writes a
// copy of the whole file beside it.

#include <filesystem>
#include <string>

#include "common/clock.hpp"
#include "common/result.hpp"

struct sqlite3;

namespace corvane::db {

// Runs the whole migration in one BEGIN IMMEDIATE transaction on the connection being opened.
// `clock` names the copy; `vfs_name` is the VFS that the copy's second connection opens with.
common::Result<void> migrate_claim_rewards(sqlite3* connection, const std::filesystem::path& path,
                                           const common::Clock& clock, const std::string& vfs_name);

// Recreates claims with the current column list and indexes, keeping every row and id; a
// remaining NULL or negative amount becomes 0.
common::Result<void> rebuild_claims_table(sqlite3* connection);

// "{stem}.before-gem-rewards-{UTC time}.db" beside the database file; the stem is "claims" when
// the path has no file name or the name is not valid UTF-8.
std::filesystem::path pre_migration_copy_path(const std::filesystem::path& path,
                                              common::WallTime now);

}  // namespace corvane::db
