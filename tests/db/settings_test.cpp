/*
 * Runs the settings functions against a real SQLite file. Most tests use two connections: the
 * Database under test, and a SqliteFile on the same file that plants rows the setters would not
 * write and reads back the stored text. Statement recording and read faults have to go on the
 * Database's own connection, so they are installed through run_holding_lock. Failures are checked
 * as closely as results: a write must store everything or nothing, and a list must never come back
 * shortened.
 */
#include "db/settings.hpp"

#include <sqlite3.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/sqlite_faults.hpp"
#include "support/sqlite_file.hpp"
#include "support/store_fixture.hpp"

namespace corvane::db {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using testing::StoreFixture;

json::Value parsed(std::string_view text) {
    return json::parse_json_value(text).value();
}

TEST(GetSetting, AbsentNullAndCorruptStoredText) {
    StoreFixture store;
    auto database = store.open();
    // These rows are written with raw SQL because set_setting stores JSON text made from a value
    // and could not produce broken text or a blob.
    test::SqliteFile(store.file)
        .exec(
            "INSERT INTO settings (key, value_json) VALUES ('stored_null', 'null'), "
            "('corrupt', 'not-json'), ('trailing', '{\"a\":1} x'), ('spaced', ' {\"a\":1}\t\r\n'), "
            "('number', '500'), ('blob', X'7B7D')");

    // The answer has two layers: the outer one says whether the read worked, the inner one whether
    // the key exists. An absent key is a successful read without a value.
    auto absent = get_setting(*database, "never_stored");
    ASSERT_TRUE(absent) << absent.error();
    EXPECT_FALSE(absent->has_value());

    // Text that cannot be read as JSON comes back as a present null, the same as a stored null, so
    // a caller cannot tell these two apart but can tell both from an absent key.
    const std::vector<std::pair<std::string, json::Value>> present = {
        {"stored_null", nullptr},
        {"corrupt", nullptr},
        {"trailing", nullptr},  // only white space may follow the value
        {"spaced", parsed(R"({"a":1})")},
        {"number", 500},
        {"blob", nullptr},  // not text, even when its bytes are JSON
    };
    for (const auto& [key, expected] : present) {
        SCOPED_TRACE(key);
        auto value = get_setting(*database, key);
        ASSERT_TRUE(value) << value.error();
        ASSERT_TRUE(value->has_value());
        // The first star opens the outcome and the second the optional, hence the two assertions
        // before it.
        EXPECT_EQ(**value, expected);
    }
}

TEST(SetSetting, StoresCompactSortedTextAndReplaces) {
    StoreFixture store;
    auto database = store.open();
    // The keys are given as b, a and with spaces, so the stored text shows both the sorting and
    // the compact form.
    ASSERT_TRUE(set_setting(*database, "layout", parsed(R"({"b":2, "a":1})")));
    test::SqliteFile file(store.file);
    EXPECT_EQ(file.value("SELECT value_json FROM settings WHERE key = 'layout'"),
              R"({"a":1,"b":2})");

    ASSERT_TRUE(set_setting(*database, "layout", true));
    // The query has no condition, so a single row proves that the old value was replaced and no
    // second row was added.
    EXPECT_EQ(file.rows("SELECT key, value_json FROM settings"), (Rows{{"layout", "true"}}));
    EXPECT_EQ(get_setting(*database, "layout").value(), json::Value(true));
}

TEST(SetSettings, OneDeferredTransactionEvenForAnEmptyPatch) {
    StoreFixture store;
    auto database = store.open();
    std::vector<std::string> statements;
    // Recording starts after the store is open, so the statements that opening runs are not in the
    // list.
    ASSERT_TRUE(database->run_holding_lock(
        [&](sqlite3* connection) { test::record_statements(connection, &statements); }));
    ASSERT_TRUE(set_settings(*database, {}));
    EXPECT_EQ(statements, (std::vector<std::string>{"BEGIN DEFERRED", "COMMIT"}));

    // Without this the first call's BEGIN and COMMIT would be counted too. Two entries then make
    // four statements: BEGIN, one write for each entry, and COMMIT.
    statements.clear();
    ASSERT_TRUE(set_settings(*database, {{"b", "two"}, {"a", 1}}));
    ASSERT_EQ(statements.size(), 4u);
    EXPECT_EQ(statements.front(), "BEGIN DEFERRED");
    EXPECT_EQ(statements.back(), "COMMIT");
    test::SqliteFile file(store.file);
    EXPECT_EQ(file.rows("SELECT key, value_json FROM settings ORDER BY key"),
              (Rows{{"a", "1"}, {"b", "\"two\""}}));
}

TEST(SetSettings, AFailingEntryStoresNone) {
    StoreFixture store;
    auto database = store.open();
    ASSERT_TRUE(set_setting(*database, "a", "before"));
    test::SqliteFile file(store.file);
    // The trigger refuses only the row for b. If the new value of a has been written by then, it
    // has to be rolled back, so that "before" is still there afterwards.
    test::install_failing_trigger(file.handle(), test::SqlWrite::insert, "settings", "boom",
                                  "NEW.key = 'b'");

    auto outcome = set_settings(*database, {{"a", "after"}, {"b", 2}});
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "boom");
    EXPECT_EQ(file.rows("SELECT key, value_json FROM settings"), (Rows{{"a", "\"before\""}}));
    // No transaction is left open: the next write goes through.
    ASSERT_TRUE(set_setting(*database, "c", 3));
}

TEST(ListSettings, LeavesOutEngineKeysAndShowsUnreadableValuesAsNull) {
    StoreFixture store;
    auto database = store.open();
    // The excluded prefix is "engine." with its dot and in this case: enginex and Engine.x stay,
    // while the bare "engine." goes. The row with a NULL key is left out as well.
    test::SqliteFile(store.file)
        .exec(
            "INSERT INTO settings (key, value_json) VALUES ('engine.desired_running', 'true'), "
            "('engine.', '1'), ('adb_device', '\"\"'), ('enginex', '2'), ('Engine.x', 'not-json'), "
            "(NULL, '3'), ('blob_value', X'7B7D')");
    auto listed = list_settings(*database);
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(json::to_compact_text(*listed),
              R"({"Engine.x":null,"adb_device":"","blob_value":null,"enginex":2})");
    // A fresh store lists as an empty object, so opening alone seeds no settings. The temporary
    // fixture lives until the end of the statement, long enough for the listing.
    EXPECT_EQ(json::to_compact_text(list_settings(*StoreFixture().open()).value()), "{}");
}

// A listing that fails part-way is a failure, not a shorter list.
TEST(ListSettings, FailedQueryPartWayFailsTheListing) {
    StoreFixture store;
    auto database = store.open();
    SettingsPatch many;
    for (int index = 0; index < 200; ++index)
        many["key_" + std::to_string(index)] = index;
    ASSERT_TRUE(set_settings(*database, many));
    // The fault is installed after the rows are written, so it can only hit the listing.
    ASSERT_TRUE(database->run_holding_lock(
        [](sqlite3* connection) { test::install_read_fault(connection, 400); }));

    auto listed = list_settings(*database);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error(), "interrupted");

    ASSERT_TRUE(database->run_holding_lock(
        [](sqlite3* connection) { test::remove_read_fault(connection); }));
    // Once the fault is gone the same connection lists all 200 rows, so the failure harmed neither
    // the data nor the connection.
    EXPECT_EQ(list_settings(*database).value().size(), 200u);
}

TEST(EnabledAutomations, OnlyExactTrueUnderExactCaseKeysInKeyOrder) {
    StoreFixture store;
    auto database = store.open();
    test::SqliteFile(store.file)
        .exec(
            "INSERT INTO settings (key, value_json) VALUES "
            "('automation.static_gem.enabled', 'true'), ('automation.moving_gem.enabled', "
            "'false'), "
            "('automation.farm_nuke.enabled', '\"true\"'), ('Automation.x.Enabled', 'true'), "
            "('automation.x.ENABLED', 'true'), ('automation..enabled', 'true'), "
            "('automation.claim_daily_gems.enabled', 'true'), ('automation.nuke.enabled', ' "
            "true'), "
            "('automation.static_gem.settings', 'true')");
    // The stored text is compared, not its JSON value: " true" with a leading space is left out
    // here, although get_setting would read such text. A key with nothing between the dots gives
    // an empty name, which sorts first.
    EXPECT_EQ(enabled_automations(*database).value(),
              (std::vector<std::string>{"", "claim_daily_gems", "static_gem"}));
}

// Only text keys can pass the LIKE of the query, so a failed read is a failed step.
TEST(EnabledAutomations, FailedReadFailsTheList) {
    StoreFixture store;
    auto database = store.open();
    SettingsPatch many;
    for (int index = 0; index < 100; ++index) {
        // All 100 automations are on, so a list cut short by the fault would look like a valid
        // answer; only an error shows that it is incomplete.
        many["automation.a" + std::to_string(index) + ".enabled"] = true;
    }
    ASSERT_TRUE(set_settings(*database, many));
    ASSERT_TRUE(database->run_holding_lock(
        [](sqlite3* connection) { test::install_read_fault(connection, 400); }));
    auto names = enabled_automations(*database);
    ASSERT_FALSE(names);
    EXPECT_EQ(names.error(), "interrupted");
}

}  // namespace
}  // namespace corvane::db
