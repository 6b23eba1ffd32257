/*
 * Covers the table that keeps one text per day with a flag for whether it was sent. Days are
 * written, marked, read back, listed and pruned through the database handle, while SqliteFile
 * counts rows or plants ones that the functions cannot read. Each test works on a database of its
 * own.
 */
#include "db/health_days.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/sqlite_file.hpp"
#include "support/store_fixture.hpp"

namespace corvane::db {
namespace {

using testing::StoreFixture;

TEST(HealthDays, UpsertGetAndMarkSent) {
    StoreFixture store;
    auto database = store.open();
    // Kept byte for byte, whether or not it is JSON.
    for (const std::string& text :
         {std::string(R"({"b": 1,  "a":[2, 3]})"), std::string("not json \xff\x00 at all", 18)}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(upsert_health_day(*database, "2026-08-26", text));
        // On the second pass the row is still marked sent from the first, so the false here shows
        // that a new text clears the flag.
        EXPECT_EQ(get_health_day(*database, "2026-08-26").value(), (HealthDay{text, false}));

        ASSERT_TRUE(mark_health_day_sent(*database, "2026-08-26"));
        EXPECT_EQ(get_health_day(*database, "2026-08-26").value(), (HealthDay{text, true}));
    }
    // A changed day counts as not uploaded again.
    ASSERT_TRUE(upsert_health_day(*database, "2026-08-26", "{}"));
    EXPECT_EQ(get_health_day(*database, "2026-08-26").value(), (HealthDay{"{}", false}));
    test::SqliteFile file(store.file);
    // Three upserts of the same day must have left a single row.
    EXPECT_EQ(file.value("SELECT COUNT(*) FROM health_days"), "1");
}

TEST(HealthDays, MissingDayIsNeverAFailure) {
    StoreFixture store;
    auto database = store.open();
    // Marking a day that has no row succeeds and, as the count below shows, does not create one.
    ASSERT_TRUE(mark_health_day_sent(*database, "2026-08-26"));
    auto day = get_health_day(*database, "2026-08-26");
    ASSERT_TRUE(day) << day.error();
    // There are two layers here: the outer result tells whether the read worked, the inner
    // optional whether the day exists.
    EXPECT_FALSE(day->has_value());
    test::SqliteFile file(store.file);
    EXPECT_EQ(file.value("SELECT COUNT(*) FROM health_days"), "0");
}

TEST(HealthDays, PruneKeepsTheCutoffDayAndListRunsNewestFirst) {
    StoreFixture store;
    auto database = store.open();
    // Stored out of order, so the list has to sort by day and cannot lean on insertion order.
    for (const char* day : {"2026-08-19", "2026-08-18", "2026-08-20"}) {
        ASSERT_TRUE(upsert_health_day(*database, day, std::string("state of ") + day));
    }
    ASSERT_TRUE(mark_health_day_sent(*database, "2026-08-19"));

    const std::vector<HealthDayRow> all = {
        {"2026-08-20", "state of 2026-08-20", false},
        {"2026-08-19", "state of 2026-08-19", true},
        {"2026-08-18", "state of 2026-08-18", false},
    };
    EXPECT_EQ(list_health_days(*database).value(), all);

    // The cutoff day itself stays; only the 18th, which is older, is removed.
    ASSERT_TRUE(prune_health_days(*database, "2026-08-19"));
    EXPECT_EQ(list_health_days(*database).value(), (std::vector<HealthDayRow>{all[0], all[1]}));
}

// Rows written by something else: the day with the bad row fails, and so does the whole list.
TEST(HealthDays, UnreadableRowFailsItsDayAndTheList) {
    const std::vector<std::pair<std::string, std::string>> bad_rows = {
        {"sent holds text", "INSERT INTO health_days VALUES ('2026-08-19', '{}', 'yes')"},
        {"state_json holds a BLOB", "INSERT INTO health_days VALUES ('2026-08-19', X'7B7D', 0)"},
    };
    for (const auto& [name, insert] : bad_rows) {
        SCOPED_TRACE(name);
        StoreFixture store;
        auto database = store.open();
        ASSERT_TRUE(upsert_health_day(*database, "2026-08-20", "{}"));
        // Written by raw SQL, since upsert_health_day takes no flag and so cannot produce such a
        // row.
        test::SqliteFile(store.file).exec(insert);

        auto day = get_health_day(*database, "2026-08-19");
        EXPECT_FALSE(day);
        auto list = list_health_days(*database);
        ASSERT_FALSE(list);
        EXPECT_NE(list.error().find("Unreadable database row"), std::string::npos) << list.error();
        // The damage stays with its own row: another day can still be read singly even while the
        // list fails.
        EXPECT_TRUE(get_health_day(*database, "2026-08-20"));
    }
}

}  // namespace
}  // namespace corvane::db
