/*
 * Copies SQLite's message into a string that later calls on the connection cannot change; a null
 * connection reads as out of memory.
 */
#include "db/error.hpp"

#include <sqlite3.h>

namespace corvane::db {

std::string db_error_text(sqlite3* connection) {
    if (connection == nullptr)
        return sqlite3_errstr(SQLITE_NOMEM);
    return sqlite3_errmsg(connection);
}

std::string db_error_text(int result_code) {
    return sqlite3_errstr(result_code);
}

}  // namespace corvane::db
