/*
 * Makes chosen SQLite operations fail on demand. Write faults are triggers built as SQL text,
 * which stay in the schema until dropped; read faults use the connection's progress handler and
 * leave the schema alone.
 */
#include "support/sqlite_faults.hpp"

#include <sqlite3.h>

#include <atomic>
#include <stdexcept>
#include <string>

namespace corvane::test {

namespace {

std::string quoted(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        // A quote inside the text is doubled, so it's becomes 'it''s'.
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out + "'";
}

std::string_view write_keyword(SqlWrite write) {
    switch (write) {
        case SqlWrite::insert:
            return "INSERT";
        case SqlWrite::update:
            return "UPDATE";
        case SqlWrite::delete_rows:
            return "DELETE";
    }
    return "INSERT";
}

int interrupt_now(void*) {
    // A nonzero result tells SQLite to interrupt the running statement.
    return 1;
}

// Backs the view that install_failing_trigger returns, which holds only until the same thread
// installs another trigger.
thread_local std::string last_trigger_name;
std::atomic<int> trigger_number{0};

}  // namespace

std::string_view install_failing_trigger(sqlite3* connection, SqlWrite write,
                                         std::string_view table, std::string_view message,
                                         std::string_view only_when) {
    // The process-wide counter keeps names distinct, so several triggers can sit on one
    // connection.
    last_trigger_name = "corvane_test_fault_" + std::to_string(++trigger_number);
    std::string sql = "CREATE TRIGGER " + last_trigger_name + " BEFORE " +
                      std::string(write_keyword(write)) + " ON " + std::string(table);
    if (!only_when.empty())
        sql += " WHEN " + std::string(only_when);
    sql += " BEGIN SELECT RAISE(ABORT, " + quoted(message) + "); END;";
    char* error = nullptr;
    if (sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string text = error != nullptr ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("could not install trigger: " + text);
    }
    return last_trigger_name;
}

void install_read_fault(sqlite3* connection, int vm_steps) {
    // A connection has one progress handler, so this replaces an earlier one.
    sqlite3_progress_handler(connection, vm_steps, interrupt_now, nullptr);
}

void remove_read_fault(sqlite3* connection) {
    // A step count of zero switches the handler off.
    sqlite3_progress_handler(connection, 0, nullptr, nullptr);
}

}  // namespace corvane::test
