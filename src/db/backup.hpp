#pragma once
// The backup: one JSON object with every claim and the listed settings, exported and imported.

#include <functional>
#include <string>

#include "common/result.hpp"
#include "db/claims.hpp"
#include "db/database.hpp"
#include "json/value.hpp"

namespace corvane::db {

// {"claims": every claim newest first, "exported_at": "%Y-%m-%dT%H:%M:%SZ" of the database clock,
//  "settings": as list_settings gives them, "version": 2}.
common::Result<json::Value> export_database_json(Database& database);

// The same backup with its claims handed to `each_claim` one at a time, in the order of "claims",
// rather than kept: gives the object's other members ("exported_at", "settings", "version").
common::Result<json::Value> export_database_streamed(
    Database& database, const std::function<common::Result<void>(const ClaimRecord&)>& each_claim);

// Replaces the stored claims and settings (those under "engine." and "updates." aside) with the
// backup's, all or nothing. Gives {"claims_imported", "claims_skipped", "settings_imported",
// "settings_skipped"}; on any failure the store is unchanged.
common::Result<json::Value> import_database_json(Database& database, const json::Value& backup);

// The same import from the backup's text, which must already be one JSON value by the rules of
// json::check_json_text: the claims are read one element at a time into the rows to write and the
// text is released before the store is written, so the text's tree is never built.
common::Result<json::Value> import_database_text(Database& database, std::string text);

}  // namespace corvane::db
