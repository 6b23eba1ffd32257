#pragma once
// The claim-reward migration that open_database runs on every start.

#include <filesystem>
#include <string>

#include "common/clock.hpp"
#include "common/result.hpp"

struct sqlite3;

namespace corvane::db {

// Brings the claims table of an open connection up to date. `clock` names the copy of the file
// written before any change; `vfs_name` is the VFS a second connection to the file opens with.
common::Result<void> migrate_claim_rewards(sqlite3* connection, const std::filesystem::path& path,
                                           const common::Clock& clock, const std::string& vfs_name);

}  // namespace corvane::db
