#pragma once
// The store's tables and indexes. The claims column list and the index statements are single
// texts shared by the schema batch and the claims-table rebuild, so a rebuilt table and a fresh
// one have exactly the same definition.

#include <string>
#include <string_view>

namespace corvane::db {

// The ten column definitions of `claims`, in order, without the surrounding parentheses.
inline constexpr std::string_view kClaimsColumns =
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "timestamp TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')), "
    "automation_name TEXT NOT NULL, "
    "gem_type TEXT NOT NULL, "
    "template TEXT, "
    "x INTEGER, "
    "y INTEGER, "
    "confidence REAL, "
    "dry_run INTEGER NOT NULL DEFAULT 0, "
    "gem_amount INTEGER NOT NULL CHECK(gem_amount >= 0)";

// Both indexes of `claims`, idx_claims_automation first.
inline constexpr std::string_view kClaimsIndexes =
    "CREATE INDEX IF NOT EXISTS idx_claims_automation ON claims(automation_name);\n"
    "CREATE INDEX IF NOT EXISTS idx_claims_timestamp ON claims(timestamp);\n";

// The batch that open_database runs: creates what is missing and leaves existing tables as
// they are (an older claims table keeps its columns until the reward migration rebuilds it).
std::string schema_batch();

}  // namespace corvane::db
