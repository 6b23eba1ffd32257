#pragma once
// The backup: one JSON object with every claim and the listed settings, exported and imported.

#include "common/result.hpp"
#include "db/database.hpp"
#include "json/value.hpp"

namespace corvane::db {

// {"claims": every claim newest first, "exported_at": "%Y-%m-%dT%H:%M:%SZ" of the database clock,
//  "settings": as list_settings gives them, "version": 2}.
common::Result<json::Value> export_database_json(Database& database);

// Replaces the stored claims and settings (those under "engine." and "updates." aside) with the
// backup's, all or nothing. Gives {"claims_imported", "claims_skipped", "settings_imported",
// "settings_skipped"}; on any failure the store is unchanged.
common::Result<json::Value> import_database_json(Database& database, const json::Value& backup);

}  // namespace corvane::db
