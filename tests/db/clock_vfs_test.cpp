/*
 * Checks that SQL's 'now' on a database handle follows the fixture's clock, by way of a SQLite VFS
 * registered for that handle. The tests move the clock, open a second connection by the VFS name,
 * and watch the name vanish with its database. The last test checks the conversion to Julian
 * milliseconds by itself.
 */
#include "db/clock_vfs.hpp"

#include <sqlite3.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "support/sqlite_file.hpp"
#include "support/store_fixture.hpp"

namespace corvane::db {
namespace {

using testing::StoreFixture;

constexpr const char* kNowQuery = "SELECT strftime('%Y-%m-%dT%H:%M:%fZ', 'now')";

TEST(ClockVfs, SqlNowFollowsTheDatabaseClock) {
    StoreFixture store;
    auto database = store.open();
    ASSERT_TRUE(database->run_holding_lock([&](sqlite3* connection) {
        test::SqlConnection sql(connection);
        EXPECT_EQ(sql.value(kNowQuery), "2026-08-26T09:15:02.481Z");
        // Leaves timestamp out, so the column's default has to fill it, and that default must
        // follow the same clock.
        sql.exec(
            "INSERT INTO claims (automation_name, gem_type, gem_amount) "
            "VALUES ('static_gem', 'static', 5)");
        EXPECT_EQ(sql.value("SELECT timestamp FROM claims"), "2026-08-26T09:15:02.481Z");

        // Thirty hours and 19 ms take 09:15:02.481 to 15:15:02.500 on the next day.
        store.clock->advance(std::chrono::hours(30) + std::chrono::milliseconds(19));
        EXPECT_EQ(sql.value(kNowQuery), "2026-08-27T15:15:02.500Z");
        EXPECT_EQ(sql.value("SELECT julianday('now') - julianday('2026-08-27T15:15:02.500Z')"),
                  "0.0");
    }));
}

// A second connection opened with the handle's VFS sees the same 'now'.
TEST(ClockVfs, SecondConnectionThroughTheSameVfsSharesTheClock) {
    StoreFixture store;
    auto database = store.open();
    sqlite3* second = nullptr;
    ASSERT_EQ(sqlite3_open_v2(store.file.c_str(), &second, SQLITE_OPEN_READONLY,
                              database->vfs_name().c_str()),
              SQLITE_OK);
    EXPECT_EQ(test::SqlConnection(second).value(kNowQuery), "2026-08-26T09:15:02.481Z");
    // Closed while database is still alive, because the connection uses the VFS that goes away
    // with it.
    sqlite3_close(second);
}

TEST(ClockVfs, OneUniquelyNamedVfsPerDatabaseGoneAtClose) {
    StoreFixture first_store;
    StoreFixture second_store;
    auto first = first_store.open();
    auto second = second_store.open();
    // Copied, because the name is still needed after the handle is gone.
    const std::string first_name = first->vfs_name();
    ASSERT_NE(first_name, second->vfs_name());
    ASSERT_NE(sqlite3_vfs_find(first_name.c_str()), nullptr);
    // Not made the default: other SQLite users of the process keep the real clock.
    EXPECT_NE(sqlite3_vfs_find(nullptr), sqlite3_vfs_find(first_name.c_str()));

    first.reset();
    EXPECT_EQ(sqlite3_vfs_find(first_name.c_str()), nullptr);
    EXPECT_NE(sqlite3_vfs_find(second->vfs_name().c_str()), nullptr);
}

TEST(ClockVfs, JulianMillisOfKnownInstants) {
    using namespace std::chrono;
    EXPECT_EQ(julian_millis(common::WallTime{}), 210866760000000);
    // 2000-01-01T12:00:00Z is Julian day 2451545.0.
    EXPECT_EQ(julian_millis(sys_days{year{2000} / 1 / 1} + hours{12}), 2451545LL * 86400000);
    // Before 1970 the milliseconds round down, as SQLite's own clock does.
    EXPECT_EQ(julian_millis(common::WallTime{} - microseconds{1500}), 210866760000000 - 2);
}

}  // namespace
}  // namespace corvane::db
