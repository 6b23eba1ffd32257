/*
 * Issues ROLLBACK only while SQLite's autocommit flag reads 0, meaning a transaction is open.
 */
#include "db/transaction.hpp"

#include <sqlite3.h>

namespace corvane::db::detail {

void roll_back_open_transaction(sqlite3* connection) {
    if (sqlite3_get_autocommit(connection) == 0) {
        (void)exec(connection, "ROLLBACK");
    }
}

}  // namespace corvane::db::detail
