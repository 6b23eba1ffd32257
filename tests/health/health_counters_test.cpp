/*
 * Tests how the counters load, hold and save one day's record. The slot keeps a day, its counts
 * and a mark for unsaved changes. Loading fills a state from the day's row, saving writes a marked
 * state and clears the mark, and flushing does so for whatever the slot holds. The counters start
 * without a database, so a test registers one before it expects any row to be read or written.
 * Failures are forced with a read fault, a failing trigger and a poisoned lock.
 */
#include "health/health_counters.hpp"

#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "db/health_days.hpp"
#include "support/poison.hpp"
#include "support/sqlite_faults.hpp"
#include "support/sqlite_file.hpp"
#include "support/store_fixture.hpp"

namespace corvane::health {
namespace {

using namespace std::chrono;

const common::Day kDay{year{2026}, month{8}, day{26}};
constexpr const char* kDayText = "2026-08-26";

HealthParts parts_of(std::shared_ptr<common::Clock> clock) {
    HealthParts parts;
    parts.clock = std::move(clock);
    return parts;
}

class HealthDaySlot : public ::testing::Test {
protected:
    HealthDaySlot() : database(store.open()), counters(parts_of(store.clock)) {}

    // A failed read is reported as a test failure and then looks like a missing row to the caller.
    std::optional<db::HealthDay> row(const char* day = kDayText) {
        auto read = db::get_health_day(*database, day);
        EXPECT_TRUE(read) << read.error();
        return read ? *read : std::nullopt;
    }

    // Puts a changed state of `day` with `app_starts` into the slot.
    void hold(common::Day day, std::uint32_t app_starts) {
        auto guard = counters.state_for_test().lock();
        ASSERT_TRUE(guard);
        HealthDayState state{day, Counts{}, true};
        state.counts.app_starts = app_starts;
        **guard = state;
    }

    db::testing::StoreFixture store;
    std::shared_ptr<db::Database> database;
    HealthCounters counters;
    common::LogCapture logs;
};

// The row is written first, so empty counts show that the load did not reach the database. The
// state stays marked as changed, so its counts remain due for a later save.
TEST_F(HealthDaySlot, WithoutADatabaseNothingIsLoadedOrSaved) {
    Counts stored;
    stored.app_starts = 9;
    ASSERT_TRUE(db::upsert_health_day(*database, kDayText, write_counts_text(stored)));
    EXPECT_EQ(counters.load_health_day(kDay).counts, Counts{});
    HealthDayState state{kDay, Counts{}, true};
    counters.save_health_day(state);
    EXPECT_TRUE(state.changed);
    EXPECT_EQ(row()->state_json, write_counts_text(stored));
}

TEST_F(HealthDaySlot, LoadGivesTheStoredRecordOrANewOneSilently) {
    ASSERT_TRUE(counters.register_database(database));
    EXPECT_FALSE(counters.register_database(store.open()));  // the first registration holds
    // Drops whatever the setup logged, so that the check at the end covers the loads alone.
    logs.clear();

    HealthDayState none = counters.load_health_day(kDay);
    EXPECT_EQ(none.counts, Counts{});
    EXPECT_FALSE(none.changed);

    Counts stored;
    stored.app_starts = 4;
    stored.memory.private_peak = 300;
    ASSERT_TRUE(db::upsert_health_day(*database, kDayText, write_counts_text(stored)));
    HealthDayState loaded = counters.load_health_day(kDay);
    EXPECT_EQ(loaded.counts, stored);
    EXPECT_EQ(loaded.day, kDay);
    EXPECT_FALSE(loaded.changed);

    // Text that cannot be parsed gives a new record, just as a missing row does.
    ASSERT_TRUE(db::upsert_health_day(*database, kDayText, "not json"));
    EXPECT_EQ(counters.load_health_day(kDay).counts, Counts{});

    // Puts a readable record back before the reads fail. With the broken text still in place, the
    // empty counts below would prove nothing about the failed read.
    ASSERT_TRUE(db::upsert_health_day(*database, kDayText, write_counts_text(stored)));
    ASSERT_TRUE(database->run_holding_lock(
        [](sqlite3* connection) { test::install_read_fault(connection, 1); }));
    const HealthDayState failed = counters.load_health_day(kDay);
    ASSERT_TRUE(database->run_holding_lock(
        [](sqlite3* connection) { test::remove_read_fault(connection); }));
    EXPECT_EQ(failed.counts, Counts{});
    EXPECT_TRUE(logs.lines().empty());
}

// The row starts out marked as sent. The unchanged state has other counts than the row, so a write
// would show, but both text and mark stay. Saving the changed state replaces the text and clears
// the sent mark.
TEST_F(HealthDaySlot, SaveWritesOnlyChanges) {
    ASSERT_TRUE(counters.register_database(database));
    Counts stored;
    stored.app_starts = 2;
    ASSERT_TRUE(db::upsert_health_day(*database, kDayText, write_counts_text(stored)));
    ASSERT_TRUE(db::mark_health_day_sent(*database, kDayText));

    HealthDayState unchanged{kDay, Counts{}, false};
    counters.save_health_day(unchanged);
    EXPECT_EQ(row(), (db::HealthDay{write_counts_text(stored), true}));

    HealthDayState changed{kDay, Counts{}, true};
    changed.counts.app_starts = 3;
    counters.save_health_day(changed);
    EXPECT_FALSE(changed.changed);
    EXPECT_EQ(row(), (db::HealthDay{write_counts_text(changed.counts), false}));
}

// A failed save leaves the state marked as changed, and that is what makes the next one try again.
TEST_F(HealthDaySlot, AFailedSaveWarnsEachTimeAndTheNextSaveWritesTheWholeRecord) {
    ASSERT_TRUE(counters.register_database(database));
    test::SqliteFile file(store.file);
    // The trigger is part of the database's schema, so it also stops inserts made through the
    // other connection. Its name is kept for dropping it later.
    const std::string trigger(test::install_failing_trigger(file.handle(), test::SqlWrite::insert,
                                                            "health_days", "disk is full"));

    HealthDayState state{kDay, Counts{}, true};
    state.counts.app_starts = 1;
    counters.save_health_day(state);
    state.counts.engine_runs = 2;
    counters.save_health_day(state);
    EXPECT_TRUE(state.changed);
    EXPECT_EQ(logs.count(common::LogLevel::warn, "app_lib::health",
                         "[health] Could not save today's counts: disk is full"),
              2u);
    EXPECT_EQ(row(), std::nullopt);

    file.exec("DROP TRIGGER " + trigger);
    // One save is enough to make up for the two that failed, since it writes the whole state:
    // app_starts 1 from before the first attempt and engine_runs 2 from before the second.
    counters.save_health_day(state);
    EXPECT_FALSE(state.changed);
    EXPECT_EQ(row()->state_json, write_counts_text(state.counts));
}

// A flush goes by the date held in the slot, not by the clock. With the clock a day further on,
// the 5 starts still go to 26 August and no row appears for the 27th.
TEST_F(HealthDaySlot, FlushSavesTheLoadedDayUnderItsOwnDate) {
    ASSERT_TRUE(counters.register_database(database));
    counters.flush_health_day();  // an empty slot saves nothing
    EXPECT_TRUE(db::list_health_days(*database)->empty());

    hold(kDay, 5);
    store.clock->advance(hours(24));  // past midnight; no recorder has run since
    counters.flush_health_day();
    ASSERT_TRUE(row().has_value());
    EXPECT_EQ(read_counts_text(row()->state_json)->app_starts, 5u);
    EXPECT_EQ(row("2026-08-27"), std::nullopt);
    EXPECT_FALSE((*counters.state_for_test().lock())->value().changed);
}

// The slot has to be filled before it is poisoned, because filling it requires a working lock. It
// holds unsaved changes, yet the flush writes nothing.
TEST_F(HealthDaySlot, APoisonedSlotIsNeverSaved) {
    ASSERT_TRUE(counters.register_database(database));
    hold(kDay, 5);
    test::poison(counters.state_for_test());
    counters.flush_health_day();
    EXPECT_EQ(row(), std::nullopt);
}

}  // namespace
}  // namespace corvane::health
