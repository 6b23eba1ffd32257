#pragma once
// The display text of a database failure, the one form every operation reports.

#include <string>

struct sqlite3;

namespace corvane::db {

// SQLite's own message for the connection's latest failure (for example "database is locked").
std::string db_error_text(sqlite3* connection);

// SQLite's message for a result code, for failures that have no connection to ask.
std::string db_error_text(int result_code);

}  // namespace corvane::db
