/*
 * Checks the typed column readers of Statement and the collectors that turn a result set into a
 * vector of rows. The tests store values in an untyped table through Values, select them in rowid
 * order and hand the statement to a reader or collector. Collectors go by column position, so the
 * tables here may use other column names; the name matters for the error message. A cell of the
 * wrong kind normally fails the whole list. The moving gem times are different: they skip such
 * rows, yet still fail when a step fails.
 */
#include "db/row_collectors.hpp"

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/statement.hpp"
#include "support/sqlite_faults.hpp"
#include "support/sqlite_file.hpp"
#include "support/temp_dir.hpp"

namespace corvane::db {
namespace {

// A real file whose table `v` has untyped columns, so any SQLite value can be stored.
class Values {
public:
    // Columns declared without a type have no affinity, so SQLite stores '3' as TEXT and 1.0 as
    // REAL instead of converting them.
    explicit Values(std::string_view columns) : file_(dir_ / "values.db") {
        file_.exec("CREATE TABLE v (" + std::string(columns) + ")");
    }
    // The text goes into the SQL as it stands: one or more tuples in parentheses, separated by
    // commas.
    void insert(std::string_view values) const {
        file_.exec("INSERT INTO v VALUES " + std::string(values));
    }
    // A statement that cannot be prepared is a mistake in the test, so it throws instead of
    // returning an error. The statement runs on this object's connection, so the Values object has
    // to outlive it.
    Statement query(std::string_view sql) const {
        auto statement = Statement::prepare(file_.handle(), sql);
        if (!statement)
            throw std::runtime_error(statement.error());
        return std::move(*statement);
    }
    sqlite3* handle() const { return file_.handle(); }

private:
    // Declared before file_ because the file's path is built from it. Members are destroyed in
    // reverse order, so the connection goes before the folder object.
    test::TempDir dir_;
    test::SqliteFile file_;
};

// One value of each kind SQLite stores, read through every typed reader.
TEST(TypedColumnReader, AcceptsOnlyItsOwnKind) {
    Values values("x");
    values.insert("('text'), (NULL), (42), (1.5), (X'00FF')");
    struct Expected {
        bool text, optional_text, int64, optional_int64, optional_real;
    };
    // The entries have to stay in the order of the inserted values, since row and expectation are
    // paired by index.
    const std::vector<Expected> expected = {
        {true, true, false, false, false},   // TEXT
        {false, true, false, true, true},    // NULL: only the optional readers take it
        {false, false, true, true, true},    // INTEGER, also taken as a double
        {false, false, false, false, true},  // REAL
        {false, false, false, false, false}  // BLOB
    };
    auto rows = values.query("SELECT x FROM v ORDER BY rowid");
    for (std::size_t index = 0; index < expected.size(); ++index) {
        SCOPED_TRACE(index);
        ASSERT_TRUE(rows.step().value());
        EXPECT_EQ(rows.text(0).has_value(), expected[index].text);
        // has_value() asks whether the read succeeded, not whether there is a value: for NULL it
        // is true, and the result holds an empty optional.
        EXPECT_EQ(rows.optional_text(0).has_value(), expected[index].optional_text);
        EXPECT_EQ(rows.int64(0).has_value(), expected[index].int64);
        EXPECT_EQ(rows.optional_int64(0).has_value(), expected[index].optional_int64);
        EXPECT_EQ(rows.optional_real(0).has_value(), expected[index].optional_real);
        // 42 fits into 32 bits, so the narrowing reader has to agree with int64 on all five kinds.
        EXPECT_EQ(rows.integer<std::int32_t>(0).has_value(), expected[index].int64);
    }
    // step() gives true while there is a row and false after the last one, without an error.
    EXPECT_FALSE(rows.step().value());
}

TEST(TypedColumnReader, TextKeepsEveryByteAndFailureNamesTheColumn) {
    Values values("label");
    // The cast relabels the five bytes 61 00 62 00 FF as TEXT without changing them, which gives a
    // text with zero bytes and invalid UTF-8.
    values.insert("(CAST(X'61006200FF' AS TEXT)), (NULL)");
    auto rows = values.query("SELECT label FROM v ORDER BY rowid");
    ASSERT_TRUE(rows.step().value());
    // The length 5 is needed because a string built from the bare literal would end at the first
    // zero byte.
    EXPECT_EQ(rows.text(0).value(), std::string("a\0b\0\xff", 5));
    ASSERT_TRUE(rows.step().value());
    EXPECT_EQ(rows.text(0).error(),
              "Unreadable database row: column 0 (`label`) holds NULL where TEXT is expected");
}

TEST(TypedColumnReader, IntegerMustFitTheTargetType) {
    Values values("n");
    // The first two are the limits of a 32-bit integer. 4294967296 is 2^32, whose lower 32 bits
    // are all zero, so a plain cast would turn it into 0 unnoticed. The last is one below the
    // lower limit.
    values.insert("(2147483647), (-2147483648), (4294967296), (-2147483649)");
    auto rows = values.query("SELECT n FROM v ORDER BY rowid");
    const std::vector<bool> fits = {true, true, false, false};
    for (bool expected : fits) {
        ASSERT_TRUE(rows.step().value());
        const auto as_int32 = rows.integer<std::int32_t>(0);
        EXPECT_EQ(as_int32.has_value(), expected);
        EXPECT_TRUE(rows.integer<std::int64_t>(0).has_value());
    }
}

using TotalsCollector = std::function<common::Result<std::vector<AutomationTotal>>(Statement&)>;

TEST(RowCollectors, AutomationTotalsInRowOrderOrTheFirstFailure) {
    // Both collectors read the same three columns, so they have to pass the same cases.
    const std::vector<std::pair<std::string, TotalsCollector>> collectors = {
        {"all time", collect_automation_totals}, {"last 24 hours", collect_automation_totals_24h}};
    for (const auto& [name, collect] : collectors) {
        SCOPED_TRACE(name);
        Values values("name, count, gems");
        values.insert("('static_gem', 3, 15), ('moving_gem', 2, 4), ('claim_daily_gems', 1, 0)");
        auto rows = values.query("SELECT * FROM v ORDER BY rowid");
        EXPECT_EQ(collect(rows).value(), (std::vector<AutomationTotal>{
                                             {"static_gem", 3, 15},
                                             {"moving_gem", 2, 4},
                                             {"claim_daily_gems", 1, 0},
                                         }));

        // These rows come after the three good ones. The text '3' is not converted to a number, so
        // the list fails at the fourth row, and the NULL name in the fifth is not what gets
        // reported. The good rows are not handed out either.
        values.insert("('bad', '3', 1), (NULL, 1, 1)");
        auto failing = values.query("SELECT * FROM v ORDER BY rowid");
        auto collected = collect(failing);
        ASSERT_FALSE(collected);
        EXPECT_EQ(collected.error(),
                  "Unreadable database row: column 1 (`count`) holds TEXT where INTEGER is "
                  "expected");
    }
}

TEST(RowCollectors, HealthDayRowsReadSentAsAFlag) {
    Values values("day, state, sent");
    // Any nonzero number counts as sent, so 2 and -1 both become true. The empty state text is a
    // valid value and stays empty.
    values.insert("('2026-08-20', '{\"a\":1}', 2), ('2026-08-19', '', 0), ('2026-08-18', 'x', -1)");
    auto rows = values.query("SELECT * FROM v ORDER BY rowid");
    EXPECT_EQ(collect_health_day_rows(rows).value(), (std::vector<HealthDayRow>{
                                                         {"2026-08-20", "{\"a\":1}", true},
                                                         {"2026-08-19", "", false},
                                                         {"2026-08-18", "x", true},
                                                     }));
    // Each row breaks one column: sent as REAL, the state as NULL, the day as an INTEGER.
    for (const char* bad :
         {"('2026-08-17', '{}', 1.0)", "('2026-08-17', NULL, 0)", "(20260817, '{}', 0)"}) {
        SCOPED_TRACE(bad);
        Values broken("day, state, sent");
        broken.insert(bad);
        auto failing = broken.query("SELECT * FROM v");
        EXPECT_FALSE(collect_health_day_rows(failing));
    }
}

TEST(RowCollectors, ClaimsColumnsFromTableInfo) {
    Values values("a");
    test::SqlConnection(values.handle())
        .exec("CREATE TABLE claims (id INTEGER PRIMARY KEY, gem_type TEXT NOT NULL, x INTEGER)");
    auto rows = values.query("PRAGMA table_info(claims)");
    // Of the six columns of table_info, just the name and the notnull flag are kept. The primary
    // key id shows 0 because it has no explicit NOT NULL.
    EXPECT_EQ(collect_claims_columns(rows).value(),
              (std::vector<ClaimsColumn>{{"id", 0}, {"gem_type", 1}, {"x", 0}}));
}

TEST(RowCollectors, RewardMigrationRowsAcceptNullOnlyInTemplateAndAmount) {
    Values values("id, ts, name, dry_run, template, amount");
    // dry_run is kept as a number, here up to both 32-bit limits, and not reduced to a flag.
    // "garbage" is accepted as a timestamp because the collector checks the kind of value, not
    // whether the text can be parsed.
    values.insert(
        "(1, '2026-08-25T10:00:00.000Z', 'static_gem', 0, 'Claim Gems Home', 5),"
        "(2, '2026-08-25T11:00:00.000Z', 'moving_gem', 2147483647, NULL, NULL),"
        "(3, 'garbage', 'static_gem', -2147483648, NULL, 0)");
    auto rows = values.query("SELECT * FROM v ORDER BY rowid");
    EXPECT_EQ(
        collect_reward_migration_rows(rows).value(),
        (std::vector<RewardMigrationRow>{
            {1, "2026-08-25T10:00:00.000Z", "static_gem", 0, "Claim Gems Home", 5},
            {2, "2026-08-25T11:00:00.000Z", "moving_gem", 2147483647, std::nullopt, std::nullopt},
            {3, "garbage", "static_gem", -2147483648, std::nullopt, 0},
        }));

    // Each row has one fault and is otherwise valid, so it tests the check of a single column. The
    // REAL values 0.0 and 5.0 are refused although they are whole numbers.
    const std::vector<std::string> bad_rows = {
        "(NULL, 't', 'static_gem', 0, NULL, NULL)",  // id
        "(1, NULL, 'static_gem', 0, NULL, NULL)",    // timestamp
        "(1, 't', 7, 0, NULL, NULL)",                // automation_name
        "(1, 't', 'static_gem', NULL, NULL, NULL)",  // dry_run
        "(1, 't', 'static_gem', 4294967296, NULL, NULL)",
        "(1, 't', 'static_gem', -2147483649, NULL, NULL)",
        "(1, 't', 'static_gem', 0.0, NULL, NULL)",
        "(1, 't', 'static_gem', 0, 12, NULL)",  // template
        "(1, 't', 'static_gem', 0, X'00', NULL)",
        "(1, 't', 'static_gem', 0, NULL, '5')",  // gem_amount
        "(1, 't', 'static_gem', 0, NULL, 5.0)",
    };
    for (const auto& bad : bad_rows) {
        SCOPED_TRACE(bad);
        Values broken("id, ts, name, dry_run, template, amount");
        // A valid row comes first, so the collector has to give up a list it has already begun.
        broken.insert("(9, 't', 'moving_gem', 0, NULL, 2)");
        broken.insert(bad);
        auto failing = broken.query("SELECT * FROM v ORDER BY rowid");
        EXPECT_FALSE(collect_reward_migration_rows(failing));
    }
}

TEST(RowCollectors, MovingGemTimesSkipUnreadableRows) {
    Values values("id, ts");
    // Rows 2 and 4 have an id that is not an INTEGER; rows 3 and 5 have a time that is not TEXT.
    // Row 6 shows that reading goes on after a skipped row.
    values.insert(
        "(1, '2026-08-26T09:00:00.000Z'), ('two', '2026-08-26T09:01:00.000Z'),"
        "(3, NULL), (4.0, 't'), (5, 1234), (6, '2026-08-26T09:05:00.000Z')");
    auto rows = values.query("SELECT * FROM v ORDER BY rowid");
    EXPECT_EQ(collect_moving_gem_times(rows).value(),
              (std::vector<MovingGemTime>{{1, "2026-08-26T09:00:00.000Z"},
                                          {6, "2026-08-26T09:05:00.000Z"}}));
}

// The clean-up must never act on part of the table: a failed step fails the list.
TEST(RowCollectors, MovingGemTimesFailOnAFailedStep) {
    Values values("id, ts");
    std::string many;
    for (int id = 1; id <= 200; ++id) {
        // Builds "(1, 't'), (2, 't')" and so on, with the comma in front of all tuples but the
        // first.
        many += (id > 1 ? ", " : "") + ("(" + std::to_string(id) + ", 't')");
    }
    values.insert(many);
    auto rows = values.query("SELECT * FROM v ORDER BY rowid");
    // Installed after the statement was prepared and removed before the checks, so the fault can
    // hit nothing but the collector's reading.
    test::install_read_fault(values.handle(), 300);
    auto collected = collect_moving_gem_times(rows);
    test::remove_read_fault(values.handle());
    ASSERT_FALSE(collected);
    // "interrupted" is SQLite's text for an interrupted statement. It has to come through as the
    // error, in contrast to an unreadable cell, which merely drops its row.
    EXPECT_EQ(collected.error(), "interrupted");
}

}  // namespace
}  // namespace corvane::db
