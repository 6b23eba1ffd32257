#pragma once
// The locking protocol every store operation runs under (internal to src/db).
//
// Lock the handle, fail with the poisoned-lock text when it is poisoned, run the operation's body
// on the connection, and leave no transaction open. An exception of the body's own code (JSON
// writing, allocation) becomes its error text before the guarded section is left, so a failing
// call does not poison the store; only a truly abnormal end does.

#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include "common/poison_mutex.hpp"
#include "common/result.hpp"
#include "db/database.hpp"
#include "db/transaction.hpp"

namespace corvane::db::detail {

struct DatabaseAccess {
    static common::PoisonMutex<sqlite3*>& lock(Database& database) { return database.connection_; }
};

template <class Body>
auto run_locked(Database& database, Body&& body) -> std::invoke_result_t<Body&, sqlite3*> {
    using Outcome = std::invoke_result_t<Body&, sqlite3*>;
    auto guard = DatabaseAccess::lock(database).lock();
    if (!guard)
        return common::fail(guard.error().what());
    sqlite3* connection = **guard;
    if (connection == nullptr)
        return common::fail(closed_database_text);
    try {
        Outcome outcome = body(connection);
        roll_back_open_transaction(connection);
        return outcome;
    } catch (const std::exception& error) {
        roll_back_open_transaction(connection);
        return common::fail(error.what());
    }
}

}  // namespace corvane::db::detail
