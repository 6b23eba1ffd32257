#pragma once
// saturating_sum(x), an aggregate of the store's connection: SQLite's SUM, except that integer
// totals past the 64-bit range give the largest or smallest value instead of failing the query
// with "integer overflow". Any amount an import accepts may then be summed.

#include "common/result.hpp"

struct sqlite3;

namespace corvane::db {

// Like SUM: NULLs are skipped, no non-NULL value gives NULL, and a value that is not an integer
// makes the result a REAL (which the strict integer column reads then refuse, as they do SUM's).
common::Result<void> register_saturating_sum(sqlite3* connection);

}  // namespace corvane::db
