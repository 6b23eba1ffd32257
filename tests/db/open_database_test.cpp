/*
 * Checks what opening a store does to the disk and to its connection. A missing file is created
 * with its folders and the current schema, a current file keeps its content, and a file that is no
 * database is refused with its bytes unchanged. Results are looked at from two sides:
 * run_holding_lock gives access to the store's own connection for settings that belong to it,
 * while a separate SqliteFile shows what reached the file. The schema batch and the error texts
 * are also tested directly.
 */
#include "db/database.hpp"

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "db/error.hpp"
#include "db/schema.hpp"
#include "support/legacy_claims.hpp"
#include "support/sqlite_file.hpp"
#include "support/store_fixture.hpp"

namespace corvane::db {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using testing::StoreFixture;

// cid, name, type, notnull, dflt_value, pk as PRAGMA table_info gives them.
const Rows kClaimsColumns = {
    {"0", "id", "INTEGER", "0", "NULL", "1"},
    {"1", "timestamp", "TEXT", "1", "strftime('%Y-%m-%dT%H:%M:%fZ', 'now')", "0"},
    {"2", "automation_name", "TEXT", "1", "NULL", "0"},
    {"3", "gem_type", "TEXT", "1", "NULL", "0"},
    {"4", "template", "TEXT", "0", "NULL", "0"},
    {"5", "x", "INTEGER", "0", "NULL", "0"},
    {"6", "y", "INTEGER", "0", "NULL", "0"},
    {"7", "confidence", "REAL", "0", "NULL", "0"},
    {"8", "dry_run", "INTEGER", "1", "0", "0"},
    {"9", "gem_amount", "INTEGER", "1", "NULL", "0"},
};
// SQLite reports notnull as 0 for a TEXT primary key without an explicit NOT NULL. The default is
// given as SQL text, so its quotes are part of the value.
const Rows kSettingsColumns = {
    {"0", "key", "TEXT", "0", "NULL", "1"},
    {"1", "value_json", "TEXT", "1", "'{}'", "0"},
};
const Rows kHealthDaysColumns = {
    {"0", "day", "TEXT", "0", "NULL", "1"},
    {"1", "state_json", "TEXT", "1", "NULL", "0"},
    {"2", "sent", "INTEGER", "1", "0", "0"},
};

// The name filter leaves out the sqlite_autoindex entries that SQLite creates by itself for the
// TEXT primary keys.
Rows index_names(const test::SqlConnection& file) {
    return file.rows(
        "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' "
        "ORDER BY name");
}

// Everything a re-open could change: the schema text and every row of every table.
Rows snapshot(const test::SqlConnection& file) {
    // The ORDER BY clauses make two snapshots comparable row by row. sqlite_sequence holds the
    // AUTOINCREMENT counters, so an id used up during a re-open would show even if its row were
    // gone.
    Rows all = file.rows("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name");
    for (const char* query :
         {"SELECT * FROM claims ORDER BY id", "SELECT * FROM settings ORDER BY key",
          "SELECT * FROM health_days ORDER BY day", "SELECT * FROM sqlite_sequence"}) {
        for (auto& row : file.rows(query))
            all.push_back(row);
    }
    return all;
}

// Relies on Linux's /proc. The iterator needs a descriptor itself and counts it too, so the number
// is useful only when compared with another call.
std::size_t open_descriptor_count() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

TEST(OpenDatabase, CreatesFoldersFileAndTheCurrentSchema) {
    StoreFixture store;
    // Neither "two" nor "levels" exists yet, so the open has to create both.
    store.file = store.dir / "two" / "levels" / "vantor.db";
    common::LogCapture log;
    auto database = store.open();

    EXPECT_TRUE(std::filesystem::is_regular_file(store.file));
    EXPECT_EQ(database->path(), store.file);
    EXPECT_TRUE(log.contains(common::LogLevel::info, "app_lib::db",
                             "Database opened: " + store.file.string()));

    test::SqliteFile file(store.file);
    EXPECT_EQ(file.rows("PRAGMA table_info(claims)"), kClaimsColumns);
    EXPECT_EQ(file.rows("PRAGMA table_info(settings)"), kSettingsColumns);
    EXPECT_EQ(file.rows("PRAGMA table_info(health_days)"), kHealthDaysColumns);
    const auto claims_sql = file.value("SELECT sql FROM sqlite_master WHERE name = 'claims'");
    ASSERT_TRUE(claims_sql);
    EXPECT_THAT(*claims_sql, ::testing::HasSubstr("PRIMARY KEY AUTOINCREMENT"));
    EXPECT_THAT(*claims_sql, ::testing::HasSubstr("CHECK(gem_amount >= 0)"));
    // db::kClaimsColumns is the schema's column text; without the qualifier the name would mean
    // the table_info rows at the top of this file. The match has to be exact because the migration
    // tests compare a rebuilt table's text with that of a fresh one.
    EXPECT_EQ(*claims_sql, "CREATE TABLE \"claims\" (" + std::string(db::kClaimsColumns) + ")");
    EXPECT_EQ(index_names(file), (Rows{{"idx_claims_automation"}, {"idx_claims_timestamp"}}));
    // WAL mode is recorded in the file, so a second connection sees it as well.
    EXPECT_EQ(file.value("PRAGMA journal_mode"), "wal");
}

TEST(OpenDatabase, ConnectionSettings) {
    StoreFixture store;
    auto database = store.open();
    ASSERT_TRUE(database->run_holding_lock([](sqlite3* connection) {
        // busy_timeout belongs to a connection, so it has to be read on the store's own; a new
        // SqliteFile would show its own value.
        test::SqlConnection reader(connection);
        EXPECT_EQ(reader.value("PRAGMA busy_timeout"), "5000");
        EXPECT_EQ(reader.value("PRAGMA journal_mode"), "wal");
        // No SQLite-level mutex: the handle's lock serialises every use.
        EXPECT_EQ(sqlite3_db_mutex(connection), nullptr);
    }));
}

TEST(OpenDatabase, InMemoryUriOpensAndWorks) {
    StoreFixture store;
    auto opened = open_database("file:dbt?mode=memory", store.clock);
    ASSERT_TRUE(opened) << opened.error();
    // If the URI were taken for a plain path, a file would appear under the whole text or under
    // the part before the question mark.
    EXPECT_FALSE(std::filesystem::exists("file:dbt?mode=memory"));
    EXPECT_FALSE(std::filesystem::exists("file:dbt"));
    ASSERT_TRUE((*opened)->run_holding_lock([](sqlite3* connection) {
        test::SqlConnection reader(connection);
        reader.exec("INSERT INTO settings (key, value_json) VALUES ('k', '1')");
        EXPECT_EQ(reader.value("SELECT value_json FROM settings WHERE key = 'k'"), "1");
        // An in-memory database cannot use a write-ahead log and stays in "memory" mode, so the
        // open must not insist on "wal".
        EXPECT_EQ(reader.value("PRAGMA journal_mode"), "memory");
    }));
}

TEST(OpenDatabase, ReopeningACurrentFileChangesNothing) {
    StoreFixture store;
    store.open();
    Rows before;
    {
        // The inner block ends this connection before the store opens the file again. The claim's
        // amount of 6 leaves the reward migration nothing to correct.
        test::SqliteFile file(store.file);
        file.exec(
            "INSERT INTO claims (timestamp, automation_name, gem_type, template, x, y, confidence, "
            "dry_run, gem_amount) VALUES ('2026-08-25T10:00:00.000Z', 'static_gem', 'static', "
            "'Claim Gems Home', 10, 20, 0.9, 0, 6);"
            "INSERT INTO settings (key, value_json) VALUES ('poll_interval', '500');"
            "INSERT INTO health_days (day, state_json, sent) VALUES ('2026-08-25', '{}', 1);");
        before = snapshot(file);
    }
    store.open();
    test::SqliteFile file(store.file);
    EXPECT_EQ(snapshot(file), before);
}

// The batch leaves an older claims table as it is (the reward migration rebuilds it later).
TEST(SchemaBatch, LeavesALegacyClaimsTableAsItIs) {
    test::TempDir dir;
    test::SqliteFile file(dir / "legacy.db");
    const std::string legacy = test::legacy_claims_table_sql(test::LegacyAmountColumn::missing);
    file.exec(legacy);
    // Runs the batch by itself, without the migration that a full open would add.
    file.exec(schema_batch());
    EXPECT_EQ(file.value("SELECT sql FROM sqlite_master WHERE name = 'claims'"), legacy);
    // The indexes are created on the old table too, even though its text stays the same.
    EXPECT_EQ(index_names(file), (Rows{{"idx_claims_automation"}, {"idx_claims_timestamp"}}));
    EXPECT_EQ(file.value("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('settings', "
                         "'health_days')"),
              "2");
}

TEST(OpenDatabase, FileThatIsNotADatabaseFailsUntouched) {
    StoreFixture store;
    std::string text;
    // Each line has 50 bytes, so the loop stops after 82 of them, at 4100. That is far more than
    // SQLite's 100-byte header, so the open fails because of the content and not because the file
    // is too short.
    while (text.size() < 4096)
        text += "These are notes of the user, not a database file.\n";
    store.file = store.dir.write("notes.db", text);
    // Taken after the file was written and before the open, so that a connection left open by the
    // failure is the difference that would show.
    const auto descriptors = open_descriptor_count();

    auto opened = open_database(store.file, store.clock);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "file is not a database");
    // Comparing the full content rules out that a header or a schema was written over the notes.
    EXPECT_EQ(test::read_file(store.file), text);
    EXPECT_FALSE(std::filesystem::exists(store.dir / "notes.db-wal"));
    // The connection was closed again.
    EXPECT_EQ(open_descriptor_count(), descriptors);
}

TEST(OpenDatabase, FolderThatCannotBeMadeFailsWithSqlitesMessage) {
    StoreFixture store;
    // A regular file stands where a folder is needed, so "sub" cannot be created. The error is
    // still SQLite's, not one from the filesystem library.
    const auto blocker = store.dir.write("blocker", "a file where a folder should be");
    auto opened = open_database(blocker / "sub" / "vantor.db", store.clock);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "unable to open database file");
}

TEST(DbErrorText, GivesSqlitesOwnMessage) {
    StoreFixture store;
    auto database = store.open();
    ASSERT_TRUE(database->run_holding_lock([](sqlite3* connection) {
        sqlite3_stmt* statement = nullptr;
        // A failed prepare leaves the statement null, so there is nothing to finalize.
        EXPECT_NE(sqlite3_prepare_v2(connection, "SELEC 1", -1, &statement, nullptr), SQLITE_OK);
        // Has to follow the failed call directly, since the connection keeps the message of its
        // latest call only.
        EXPECT_EQ(db_error_text(connection), "near \"SELEC\": syntax error");
    }));
    // The overload for a bare result code needs no connection and gives SQLite's general text for
    // that code.
    EXPECT_EQ(db_error_text(SQLITE_BUSY), "database is locked");
}

}  // namespace
}  // namespace corvane::db
