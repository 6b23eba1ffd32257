/*
 * Checks the reward migration that runs while a store is being opened. The tests seed a file with
 * an older or current claims table, open it, and then read amounts, schema text, copies in the
 * folder and captured log lines. Three outcomes are told apart: a rebuild of the table, a change
 * of amounts alone, and no change at all; the first two leave a copy of the old file behind. The
 * clock has to be set before the open, since its time becomes part of the copy's name. Failing
 * opens are checked for leaving the old table and its rows in place.
 */
#include "db/migration.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "support/legacy_claims.hpp"
#include "support/sqlite_faults.hpp"
#include "support/sqlite_file.hpp"
#include "support/store_fixture.hpp"

namespace corvane::db {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using test::LegacyAmountColumn;
using test::LegacyClaim;
using testing::StoreFixture;

// Holds the stem of the store's file name, the marker and the time from copy_instant() down to the
// nanosecond. It has to be kept in step with that function.
constexpr const char* kCopyName = "vantor.before-gem-rewards-20260826T101530.123456789Z.db";
// Logged when the table is rebuilt; its absence tells a mere change of amounts from a rebuild.
constexpr const char* kRebuilt = "Claims table rebuilt with the current schema constraints";

// 2026-08-26T10:15:30.123456789Z, the instant that names the copy.
common::WallTime copy_instant() {
    using namespace std::chrono;
    return sys_days{year{2026} / 8 / 26} + hours{10} + minutes{15} + seconds{30} +
           nanoseconds{123'456'789};
}

// Looks at the folder's direct entries and matches on the marker alone, so a directory with such a
// name counts too. The iteration order is unspecified, so a test expecting several copies would
// have to sort the names first.
std::vector<std::string> copies_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".before-gem-rewards-") != std::string::npos)
            names.push_back(name);
    }
    return names;
}

// Takes the schema text from a newly created store instead of a literal, so the comparisons follow
// the current schema when it changes.
std::string fresh_claims_sql() {
    StoreFixture fresh;
    fresh.open();
    return *test::SqliteFile(fresh.file)
                .value("SELECT sql FROM sqlite_master WHERE name = 'claims'");
}

// Kept apart from the gtest fixture so that tests can also create one per case inside a loop, each
// with its own folder.
struct LegacyStore {
    LegacyStore() {
        store.clock->set_wall(copy_instant());
        // The seeding helpers open the file directly, before a store has had the chance to create
        // its folder.
        std::filesystem::create_directories(store.file.parent_path());
    }

    // A file whose claims table is of an older version, holding `claims`.
    void legacy(LegacyAmountColumn amount, const std::vector<LegacyClaim>& claims) {
        test::SqliteFile file(store.file);
        test::create_legacy_claims_table(file, amount);
        for (const auto& claim : claims) {
            // The last argument tells the helper whether the table has a gem_amount column to
            // fill. With LegacyAmountColumn::missing it is false.
            test::insert_legacy_claim(file, claim, amount == LegacyAmountColumn::nullable);
        }
    }
    // A file of the current schema, holding `claims`.
    void current(const std::vector<LegacyClaim>& claims) {
        // Opening first creates the current schema with an empty claims table. The rows are then
        // added behind the store's back, so the next open is the first to see them.
        store.open();
        test::SqliteFile file(store.file);
        for (const auto& claim : claims)
            test::insert_legacy_claim(file, claim, true);
    }
    // Opens the file anew for each call and so sees what was committed. SQL NULL comes back as the
    // text "NULL".
    Rows rows(std::string_view sql) const { return test::SqliteFile(store.file).rows(sql); }
    std::string claims_sql() const {
        // at() throws if the file has no claims table, so a broken setup shows up at once.
        return rows("SELECT sql FROM sqlite_master WHERE name = 'claims'").at(0).at(0);
    }
    std::vector<std::string> copies() const { return copies_in(store.file.parent_path()); }

    StoreFixture store;
};

class Migration : public ::testing::Test, protected LegacyStore {};

// One row per rule: static_gem before the cutoff gets 5, moving_gem gets 2, and a dry run gets 0
// although its automation is static_gem.
TEST_F(Migration, MissingColumnGetsAmountsAndARebuildAfterACopy) {
    legacy(LegacyAmountColumn::missing,
           {{.id = "3", .timestamp = "'2026-08-25T10:00:00.000Z'", .template_name = "'x'"},
            {.id = "7", .automation_name = "'moving_gem'"},
            {.id = "9", .dry_run = "1"}});
    // Has to be read before the open, which replaces the table; the copy is compared with it
    // below.
    const std::string old_sql = claims_sql();
    common::LogCapture log;
    store.open();

    ASSERT_EQ(copies(), std::vector<std::string>{kCopyName});
    {
        // Old schema text and old rows in the copy show that it was taken before the first change.
        test::SqliteFile copy(store.file.parent_path() / kCopyName);
        EXPECT_EQ(copy.value("SELECT sql FROM sqlite_master WHERE name = 'claims'"), old_sql);
        EXPECT_EQ(
            copy.rows("SELECT id, automation_name, dry_run FROM claims ORDER BY id"),
            (Rows{{"3", "static_gem", "0"}, {"7", "moving_gem", "0"}, {"9", "static_gem", "1"}}));
    }
    EXPECT_EQ(rows("SELECT id, gem_amount FROM claims ORDER BY id"),
              (Rows{{"3", "5"}, {"7", "2"}, {"9", "0"}}));
    EXPECT_EQ(claims_sql(), fresh_claims_sql());
    // SQLite drops a table's indexes together with the table, so a rebuild has to create both
    // again.
    EXPECT_EQ(rows("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' "
                   "ORDER BY name"),
              (Rows{{"idx_claims_automation"}, {"idx_claims_timestamp"}}));
    EXPECT_TRUE(log.contains(
        common::LogLevel::info, "app_lib::db",
        "Claim reward migration backup: " + (store.file.parent_path() / kCopyName).string()));
    EXPECT_TRUE(log.contains(common::LogLevel::info, "app_lib::db", kRebuilt));
    for (const auto& line : log.lines()) {
        if (line.message.find("migration") != std::string::npos) {
            EXPECT_EQ(line.target, "app_lib::db");
        }
    }
}

// The trigger for the rebuild is the column's missing constraint, not its content: the amount 4
// needs no filling and comes through unchanged.
TEST_F(Migration, NullableColumnWithoutNullIsStillRebuilt) {
    legacy(LegacyAmountColumn::nullable, {{.id = "1", .gem_amount = "4"}});
    common::LogCapture log;
    store.open();
    EXPECT_EQ(copies().size(), 1u);
    EXPECT_EQ(claims_sql(), fresh_claims_sql());
    EXPECT_EQ(rows("SELECT id, gem_amount FROM claims"), (Rows{{"1", "4"}}));
    EXPECT_TRUE(log.contains(common::LogLevel::info, "app_lib::db", kRebuilt));
}

// The timestamp is the very first instant of the cutoff day, so the cutoff itself counts as the
// new reward and 5 becomes 6. The schema is already current, so there is a copy but no rebuild.
TEST_F(Migration, FiveGemStaticClaimFromTheCutoffBecomesSix) {
    current({{.id = "1",
              .timestamp = "'2026-08-26T00:00:00.000Z'",
              .template_name = "'Claim Gems Home'",
              .gem_amount = "5"}});
    common::LogCapture log;
    store.open();
    EXPECT_EQ(rows("SELECT gem_amount FROM claims"), (Rows{{"6"}}));
    EXPECT_EQ(copies().size(), 1u);
    EXPECT_FALSE(log.contains(common::LogLevel::info, "app_lib::db", kRebuilt));
}

// One millisecond before the cutoff, 5 is the right amount. With nothing to change, no copy is
// made either.
TEST_F(Migration, FiveGemStaticClaimBeforeTheCutoffChangesNothing) {
    current({{.id = "1",
              .timestamp = "'2026-08-25T23:59:59.999Z'",
              .template_name = "'Claim Gems Home'",
              .gem_amount = "5"}});
    common::LogCapture log;
    store.open();
    EXPECT_EQ(rows("SELECT gem_amount FROM claims"), (Rows{{"5"}}));
    EXPECT_TRUE(copies().empty());
    EXPECT_TRUE(log.lines_of("app_lib::db").size() == 1);  // only "Database opened"
}

// Without a readable time the claim cannot be placed before or after the cutoff, so 5 stays. The
// row is therefore unchanged and comes up again at the next open, which is why both rounds expect
// the same two warnings and no copy.
TEST_F(Migration, UnreadableTimestampKeepsTheAmountAndIsReportedAtEveryStart) {
    current({{.id = "4",
              .timestamp = "'garbage'",
              .template_name = "'Static Gem Claim Button'",
              .gem_amount = "5"}});
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        // A new capture per round, so that the second round cannot pass on the messages of the
        // first.
        common::LogCapture log;
        store.open();
        EXPECT_TRUE(log.contains(common::LogLevel::warn, "app_lib::db",
                                 "Claim 4 skipped by the reward migration (Invalid claim "
                                 "timestamp: garbage); keeping legacy amount"));
        EXPECT_TRUE(
            log.contains(common::LogLevel::warn, "app_lib::db",
                         "Reward migration skipped 1 claim(s) with unparseable timestamps"));
        EXPECT_EQ(rows("SELECT gem_amount FROM claims"), (Rows{{"5"}}));
        EXPECT_TRUE(copies().empty());
    }
}

TEST_F(Migration, NullAmountWithUnreadableTimestampGetsTheLegacyAmount) {
    legacy(LegacyAmountColumn::nullable,
           {{.id = "1", .timestamp = "'garbage'"},
            {.id = "2", .timestamp = "'garbage'", .automation_name = "'moving_gem'"},
            {.id = "3", .timestamp = "'2026-08-26T08:00:00Z'"},
            {.id = "4", .automation_name = "'claim_daily_gems'"}});
    common::LogCapture log;
    store.open();
    // moving_gem's default needs no timestamp, so only the static_gem row is skipped.
    EXPECT_EQ(log.count(common::LogLevel::warn, "app_lib::db", "skipped by the reward migration"),
              1u);
    EXPECT_TRUE(log.contains(common::LogLevel::warn, "app_lib::db",
                             "Reward migration skipped 1 claim(s) with unparseable timestamps"));
    // Row 1 falls back to the old static amount, 5. Row 2 gets moving_gem's 2 and row 4 gets 0 for
    // claim_daily_gems. Row 3 lies after the cutoff and gets 6; its timestamp without milliseconds
    // is still readable.
    EXPECT_EQ(rows("SELECT id, gem_amount FROM claims ORDER BY id"),
              (Rows{{"1", "5"}, {"2", "2"}, {"3", "6"}, {"4", "0"}}));
}

// If -3 were treated like a missing amount, this static_gem row would end up with 5 or 6. The 0
// shows that the rebuild alone replaced it, as the new table's CHECK(gem_amount >= 0) demands.
TEST_F(Migration, NegativeAmountIsNoCandidateAndTheRebuildMakesItZero) {
    legacy(LegacyAmountColumn::nullable, {{.id = "1", .gem_amount = "-3"}});
    store.open();
    EXPECT_EQ(rows("SELECT gem_amount FROM claims"), (Rows{{"0"}}));
}

TEST_F(Migration, CopyNamesOfOtherFiles) {
    // A name without an extension is used whole, and the copy still ends in .db.
    EXPECT_EQ(pre_migration_copy_path("/d/data", copy_instant()),
              "/d/data.before-gem-rewards-20260826T101530.123456789Z.db");
    // The bytes FF FE are not valid UTF-8, so the stem is replaced by "claims".
    EXPECT_EQ(pre_migration_copy_path("/d/\xff\xfe.db", copy_instant()),
              "/d/claims.before-gem-rewards-20260826T101530.123456789Z.db");
    // Just the last extension is cut off; ".tar" stays part of the stem.
    EXPECT_EQ(pre_migration_copy_path("/d/archive.tar.db", copy_instant()),
              "/d/archive.tar.before-gem-rewards-20260826T101530.123456789Z.db");

    // The path has to change before legacy() creates the file. From here on the name is checked
    // through a real migration, not just through the function.
    store.file = store.file.parent_path() / "data";
    legacy(LegacyAmountColumn::missing, {{.id = "1"}});
    store.open();
    EXPECT_EQ(copies(),
              std::vector<std::string>{"data.before-gem-rewards-20260826T101530.123456789Z.db"});
}

// Failures after the copy roll everything back; the copy stays.
TEST_F(Migration, FailureAfterTheCopyRollsBack) {
    // The sabotage is SQL run on the old file before the open; the error is the SQLite message the
    // open has to hand on.
    struct Case {
        std::string name;
        std::string sabotage;
        std::string error;
    };
    // The trigger stops the update that fills in the missing amount of row 1. The leftover table
    // stops the rebuild, which needs the name claims_migrated for itself.
    const std::vector<Case> cases = {
        {"failing update",
         "CREATE TRIGGER no_update BEFORE UPDATE ON claims BEGIN SELECT RAISE(ABORT, 'boom'); END",
         "boom"},
        {"leftover rebuild table", "CREATE TABLE claims_migrated (id INTEGER)",
         "table claims_migrated already exists"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LegacyStore fixture_like;  // a fresh folder per case
        // Both rows would change in a successful migration: NULL would be filled in and -1 would
        // become 0. Either one would betray an incomplete rollback.
        fixture_like.legacy(LegacyAmountColumn::nullable,
                            {{.id = "1"}, {.id = "2", .gem_amount = "-1"}});
        test::SqliteFile(fixture_like.store.file).exec(c.sabotage);
        const std::string old_sql = fixture_like.claims_sql();

        // Calls open_database directly because the test needs the error result of a failed open.
        auto opened = open_database(fixture_like.store.file, fixture_like.store.clock);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), c.error);
        EXPECT_EQ(fixture_like.claims_sql(), old_sql);
        EXPECT_EQ(fixture_like.rows("SELECT id, gem_amount FROM claims ORDER BY id"),
                  (Rows{{"1", "NULL"}, {"2", "-1"}}));
        EXPECT_EQ(fixture_like.copies().size(), 1u);
    }
}

// A directory sits where the copy should go, and SQLite cannot open a directory as a database.
// This works because the fixed clock makes the name known in advance. copies() is of no use here,
// as it would count the directory itself.
TEST_F(Migration, CopyThatCannotBeWrittenFailsBeforeAnyChange) {
    legacy(LegacyAmountColumn::missing, {{.id = "1"}});
    const std::string old_sql = claims_sql();
    std::filesystem::create_directory(store.file.parent_path() / kCopyName);
    auto opened = open_database(store.file, store.clock);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "unable to open database file");
    EXPECT_EQ(claims_sql(), old_sql);
}

// A NULL timestamp and a dry_run of 4294967296, which is 2^32 and too large for 32 bits, cannot be
// read as a claim. That no copy exists shows that the rows are read before the copy is written.
TEST_F(Migration, UnreadableLegacyRowFailsTheOpenWithoutACopy) {
    for (const LegacyClaim& bad : {LegacyClaim{.id = "1", .timestamp = "NULL"},
                                   LegacyClaim{.id = "1", .dry_run = "4294967296"}}) {
        SCOPED_TRACE(bad.timestamp + " " + bad.dry_run);
        LegacyStore fixture_like;
        fixture_like.legacy(LegacyAmountColumn::missing, {bad});
        auto opened = open_database(fixture_like.store.file, fixture_like.store.clock);
        ASSERT_FALSE(opened);
        EXPECT_NE(opened.error().find("Unreadable database row"), std::string::npos)
            << opened.error();
        EXPECT_TRUE(fixture_like.copies().empty());
    }
}

TEST_F(Migration, FreshOrMigratedFileGetsNoCopyAndNoMessage) {
    // The first round creates the file and the second opens it again; neither may find work for
    // the migration.
    for (int start = 0; start < 2; ++start) {
        common::LogCapture log;
        store.open();
        EXPECT_TRUE(copies().empty());
        EXPECT_EQ(log.lines_of("app_lib::db").size(), 1u);
    }
    // A file the migration already brought up to date.
    test::SqliteFile(store.file)
        .exec(
            "INSERT INTO claims (timestamp, automation_name, gem_type, gem_amount) "
            "VALUES ('2026-08-26T01:00:00.000Z', 'static_gem', 's', 6)");
    common::LogCapture log;
    // The added static_gem claim lies after the cutoff and already has 6, so it is no candidate.
    store.open();
    EXPECT_TRUE(copies().empty());
    EXPECT_EQ(log.lines_of("app_lib::db").size(), 1u);
}

}  // namespace
}  // namespace corvane::db
