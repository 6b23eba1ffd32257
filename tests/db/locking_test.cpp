// The locking protocol that every store operation runs under.

#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "db/health_days.hpp"
#include "db/run_locked.hpp"
#include "db/settings.hpp"
#include "support/sqlite_file.hpp"
#include "support/store_fixture.hpp"

namespace corvane::db {
namespace {

using testing::StoreFixture;

// Both the store functions and run_holding_lock report this text once a callback has thrown under
// the lock. The tests compare it whole, so a change of wording has to be made here too.
constexpr const char* kPoisoned = "poisoned lock: another task failed inside";

// Every operation of the store, reduced to its error text (none on success).
using Operation = std::function<std::optional<std::string>(Database&)>;

// Accepts anything that converts to bool and has error(). The value of a success is dropped, which
// lets operations with different result types share one signature.
template <class Outcome>
std::optional<std::string> error_of(const Outcome& outcome) {
    if (outcome)
        return std::nullopt;
    return outcome.error();
}

// A new store operation has to be added here to be covered by the poisoning, closing and exception
// tests. The arguments must also succeed on a store without any rows: the exception test expects
// no error from reading a missing setting or from marking 2026-08-26, a day that is not there, as
// sent.
std::vector<std::pair<std::string, Operation>> every_operation() {
    return {
        {"get_setting", [](Database& db) { return error_of(get_setting(db, "adb_device")); }},
        {"set_setting", [](Database& db) { return error_of(set_setting(db, "adb_device", "x")); }},
        {"set_settings",
         [](Database& db) {
             return error_of(set_settings(db, {{"a", 1}, {"b", 2}}));
         }},
        {"list_settings", [](Database& db) { return error_of(list_settings(db)); }},
        {"enabled_automations", [](Database& db) { return error_of(enabled_automations(db)); }},
        {"get_health_day", [](Database& db) { return error_of(get_health_day(db, "2026-08-26")); }},
        {"list_health_days", [](Database& db) { return error_of(list_health_days(db)); }},
        {"upsert_health_day",
         [](Database& db) { return error_of(upsert_health_day(db, "2026-08-27", "{}")); }},
        {"mark_health_day_sent",
         [](Database& db) { return error_of(mark_health_day_sent(db, "2026-08-26")); }},
        {"prune_health_days",
         [](Database& db) { return error_of(prune_health_days(db, "2026-08-27")); }},
    };
}

// An exception that leaves a run_holding_lock callback poisons the lock. The catch swallows it so
// that the test can go on with the poisoned handle.
void poison(Database& database) {
    try {
        (void)database.run_holding_lock([](sqlite3*) { throw std::runtime_error("task failed"); });
    } catch (const std::runtime_error&) {
    }
}

TEST(Locking, PoisonedLockFailsEveryOperationWithoutRunningAStatement) {
    StoreFixture store;
    auto database = store.open();
    // Written while the lock still works; the end of the test reads this row back to see that
    // nothing changed it.
    ASSERT_TRUE(upsert_health_day(*database, "2026-08-26", "{}"));
    // Record every statement that still reaches the connection.
    std::vector<std::string> statements_run;
    // The recorder has to be installed before the poisoning, because run_holding_lock itself is
    // refused afterwards.
    ASSERT_TRUE(database->run_holding_lock(
        [&](sqlite3* connection) { test::record_statements(connection, &statements_run); }));
    poison(*database);

    // The second round shows that a refused operation does not clear the poisoned state.
    for (int round = 0; round < 2; ++round) {
        for (const auto& [name, operation] : every_operation()) {
            SCOPED_TRACE(name);
            EXPECT_EQ(operation(*database), kPoisoned);
        }
    }
    EXPECT_TRUE(statements_run.empty());
    // Even a callback that does nothing is refused, with the same text.
    EXPECT_EQ(database->run_holding_lock([](sqlite3*) {}).error(), kPoisoned);
    // A connection of its own gets round the poisoned handle. With sent still "0" and settings
    // empty, neither mark_health_day_sent nor the setting writers had any effect.
    test::SqliteFile file(store.file);
    EXPECT_EQ(file.rows("SELECT day, sent FROM health_days"),
              (std::vector<std::vector<std::string>>{{"2026-08-26", "0"}}));
    EXPECT_EQ(file.value("SELECT COUNT(*) FROM settings"), "0");
}

// Closing at the end of the program: SQLite folds the write-ahead log into the file and removes it
// with the shared-memory file; anything that still comes fails with a text of its own.
TEST(Locking, ClosingCheckpointsRemovesTheLogFilesAndFailsLaterOperations) {
    StoreFixture store;
    auto database = store.open();
    ASSERT_TRUE(set_setting(*database, "adb_device", "SIM123"));
    const auto wal = std::filesystem::path(store.file.string() + "-wal");
    const auto shm = std::filesystem::path(store.file.string() + "-shm");
    // Without this check the later ones would also pass if no log had ever been written.
    ASSERT_TRUE(std::filesystem::exists(wal));
    database->close();
    EXPECT_FALSE(std::filesystem::exists(wal));
    EXPECT_FALSE(std::filesystem::exists(shm));
    for (const auto& [name, operation] : every_operation()) {
        SCOPED_TRACE(name);
        EXPECT_EQ(operation(*database), closed_database_text);
    }
    // The callback reports a failure if it runs, so a closed database has to refuse before calling
    // it.
    EXPECT_EQ(database->run_holding_lock([](sqlite3*) { ADD_FAILURE(); }).error(),
              closed_database_text);
    // Closing a second time must do no harm.
    database->close();
    // The log is gone by now, so the value can come only from the main file. It is stored as JSON,
    // hence the quotes around SIM123.
    test::SqliteFile file(store.file);
    EXPECT_EQ(file.value("SELECT value_json FROM settings WHERE key = 'adb_device'"), "\"SIM123\"");
}

// An exception of an operation's own code becomes its error text; the store keeps working and the
// operation's transaction is rolled back.
TEST(Locking, ExceptionInsideAnOperationIsItsFailureNotAPoisoning) {
    StoreFixture store;
    auto database = store.open();
    // Unlike run_holding_lock in poison(), run_locked turns the exception into an error result,
    // and the lock stays usable.
    auto outcome = detail::run_locked(*database, [](sqlite3* connection) -> common::Result<void> {
        test::SqlConnection sql(connection);
        // BEGIN has no matching COMMIT, so the throw leaves a transaction open with row 'd' in it.
        sql.exec("BEGIN DEFERRED; INSERT INTO health_days (day, state_json) VALUES ('d', '{}')");
        throw std::length_error("record too large to write");
    });
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "record too large to write");

    for (const auto& [name, operation] : every_operation()) {
        SCOPED_TRACE(name);
        EXPECT_EQ(operation(*database), std::nullopt);
    }
    // sqlite3_get_autocommit gives 0 inside a transaction, so a nonzero value shows that none was
    // left open.
    ASSERT_TRUE(database->run_holding_lock(
        [](sqlite3* connection) { EXPECT_NE(sqlite3_get_autocommit(connection), 0); }));
    // The outer value() is the successful read; the empty optional inside means that row 'd' was
    // rolled back.
    EXPECT_FALSE(get_health_day(*database, "d").value().has_value());
}

// The lock serialises threads on one connection that has no mutex of its own.
TEST(Locking, ConcurrentOperationsAllLand) {
    StoreFixture store;
    auto database = store.open();
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 8; ++thread) {
        // The thread number is captured by value because the loop goes on changing it. The
        // database is captured by reference, so it has to outlive the threads.
        threads.emplace_back([&database, thread] {
            for (int day = 0; day < 25; ++day) {
                const std::string key = std::to_string(thread) + "-" + std::to_string(day);
                EXPECT_TRUE(upsert_health_day(*database, key, "{}"));
                EXPECT_TRUE(get_health_day(*database, key));
                EXPECT_TRUE(mark_health_day_sent(*database, key));
            }
        });
    }
    // Joining comes before the count, so all writes are done: 8 threads with 25 keys each, "0-0"
    // to "7-24", give 200 different days.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(list_health_days(*database).value().size(), 200u);
}

}  // namespace
}  // namespace corvane::db
