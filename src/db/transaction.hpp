#pragma once
// All-or-nothing writes of several rows (internal to src/db).

#include <string_view>
#include <utility>

#include "common/result.hpp"
#include "db/statement.hpp"

struct sqlite3;

namespace corvane::db::detail {

// Rolls back when a transaction is open; a failure of the rollback is ignored.
void roll_back_open_transaction(sqlite3* connection);

// Runs `body` between `begin` ("BEGIN DEFERRED" unless said otherwise) and "COMMIT". A failing body
// rolls back and gives its failure; a failing commit rolls back (when still open) and gives the
// commit's text.
template <class Body>
common::Result<void> in_transaction(sqlite3* connection, Body&& body,
                                    std::string_view begin = "BEGIN DEFERRED") {
    if (auto begun = exec(connection, begin); !begun)
        return begun;
    common::Result<void> outcome = body();
    if (!outcome) {
        roll_back_open_transaction(connection);
        return outcome;
    }
    if (auto committed = exec(connection, "COMMIT"); !committed) {
        roll_back_open_transaction(connection);
        return committed;
    }
    return {};
}

}  // namespace corvane::db::detail
