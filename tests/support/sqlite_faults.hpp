#pragma once
// SQLite fault injection for the store's tests: triggers that make a chosen write fail with a
// chosen message, and a progress handler that interrupts a query part-way.

#include <string_view>

struct sqlite3;

namespace corvane::test {

enum class SqlWrite { insert, update, delete_rows };

// Makes every `write` on `table` fail with RAISE(ABORT, message). `only_when` is an SQL condition
// over NEW/OLD (for example "NEW.key = 'b'") that limits the failure to some rows; empty means all.
// Returns the trigger's name.
std::string_view install_failing_trigger(sqlite3* connection, SqlWrite write,
                                         std::string_view table, std::string_view message,
                                         std::string_view only_when = {});

// From now on, any statement of `connection` that has run `vm_steps` virtual-machine steps is
// interrupted (SQLite's "interrupted"), so a query fails in the middle of its rows.
void install_read_fault(sqlite3* connection, int vm_steps);
void remove_read_fault(sqlite3* connection);

}  // namespace corvane::test
