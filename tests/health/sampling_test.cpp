/*
 * Tests the life of a day's record around a program run: the start that counts itself and prunes
 * old days, the thread that samples memory and saves, and the last sample at shutdown. The fixture
 * sets the clock to noon UTC on 2026-05-20 before it builds the counters, so that date is today
 * throughout. Timed tests first wait until the sampling thread sleeps on the scripted clock, then
 * advance the clock, then wait for the effect. Tests that need no sampling thread refuse it before
 * the start.
 */
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "db/health_days.hpp"
#include "db/settings.hpp"
#include "health/health_counters.hpp"
#include "health/scripted_parts.hpp"
#include "support/env_guard.hpp"
#include "support/store_fixture.hpp"

namespace corvane::health {
namespace {

using namespace std::chrono;
using Reading = std::pair<std::uint64_t, std::uint64_t>;

common::WallTime utc(int y, unsigned m, unsigned d, int h) {
    return sys_days{year{y} / month{m} / day{d}} + hours{h};
}

// The clock has to be set before any counters call, since it decides the day. The sampling loop
// does not end, so the scripted parts detach its thread when they are destroyed instead of joining
// it.
class Sampling : public ::testing::Test {
protected:
    Sampling() : database(store.open()), scripted(store.clock) {
        env.set("TZ", "UTC");
        tzset();
        store.clock->set_auto_advance(false);
        store.clock->set_wall(utc(2026, 5, 20, 12));
        counters = std::make_shared<HealthCounters>(scripted.parts());
    }
    ~Sampling() override {
        env.unset("TZ");
        tzset();
    }
    // Gives nullopt when the day has no row, which lets a test tell "nothing saved yet" from a
    // saved record of zeros.
    std::optional<Counts> stored(const char* day) {
        auto row = db::get_health_day(*database, day);
        if (!row || !row->has_value())
            return std::nullopt;
        return *read_counts_text((*row)->state_json);
    }
    json::Value setting(const char* key) {
        // A missing setting becomes the text "absent", which equals neither true nor false.
        return db::get_setting(*database, key).value().value_or(json::Value("absent"));
    }
    // Waits (for real) until the sampling thread has begun sleeping `total` of clock time in all.
    bool wait_for_sleep(seconds total) {
        for (int i = 0; i < 3000; ++i) {
            if (store.clock->slept() >= total)
                return true;
            std::this_thread::sleep_for(milliseconds(10));
        }
        return false;
    }
    // Waits (for real) until today's stored row satisfies `ready`.
    bool wait_for_row(const std::function<bool(const Counts&)>& ready) {
        for (int i = 0; i < 3000; ++i) {
            if (auto counts = stored("2026-05-20"); counts && ready(*counts))
                return true;
            std::this_thread::sleep_for(milliseconds(10));
        }
        return false;
    }

    db::testing::StoreFixture store;
    std::shared_ptr<db::Database> database;
    test::EnvGuard env;
    test::ScriptedHealthParts scripted;
    std::shared_ptr<HealthCounters> counters;
    common::LogCapture logs;
};

TEST_F(Sampling, AFirstStartIsClean) {
    scripted.refuse_threads(true);
    counters->start_health_sampling(database);
    counters->flush_health_day();
    EXPECT_EQ(stored("2026-05-20")->app_starts, 1u);
    EXPECT_EQ(stored("2026-05-20")->unclean_exits, 0u);
    EXPECT_EQ(setting("health_running"), true);
}

// "health_running" still true at the start means the last run did not close properly. The unclean
// exit goes to the day of the new start, and yesterday's record stays as it was.
TEST_F(Sampling, AStartAfterACrashCountsAnUncleanExit) {
    scripted.refuse_threads(true);
    Counts yesterday;
    yesterday.app_starts = 2;
    ASSERT_TRUE(db::upsert_health_day(*database, "2026-05-19", write_counts_text(yesterday)));
    ASSERT_TRUE(db::set_setting(*database, "health_running", true));
    counters->start_health_sampling(database);
    counters->flush_health_day();
    EXPECT_EQ(stored("2026-05-20")->app_starts, 1u);
    EXPECT_EQ(stored("2026-05-20")->unclean_exits, 1u);
    EXPECT_EQ(stored("2026-05-19"), yesterday);
}

// Just the boolean true marks an unclean exit; the text "true" does not.
TEST_F(Sampling, AStoredTextTrueIsACleanStart) {
    scripted.refuse_threads(true);
    ASSERT_TRUE(db::set_setting(*database, "health_running", "true"));
    counters->start_health_sampling(database);
    counters->flush_health_day();
    EXPECT_EQ(stored("2026-05-20")->unclean_exits, 0u);
}

// Of the ten days 11 to 20, the start drops the 11th and keeps today and the eight days before it.
// The list runs newest first, so back() is the oldest.
TEST_F(Sampling, OldDaysArePrunedAndASecondCallDoesNothing) {
    for (int d = 11; d <= 20; ++d) {
        const std::string day = "2026-05-" + std::to_string(d);
        ASSERT_TRUE(db::upsert_health_day(*database, day, write_counts_text(Counts{})));
    }
    counters->start_health_sampling(database);
    auto rows = db::list_health_days(*database).value();
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows.back().day, "2026-05-12");
    EXPECT_EQ(scripted.threads_started(), 1u);

    // This row is old enough to be pruned, so ten rows afterwards show that the later calls
    // skipped the pruning. They also add no app start and no thread, even when given another
    // database handle.
    ASSERT_TRUE(db::upsert_health_day(*database, "2026-05-01", write_counts_text(Counts{})));
    counters->start_health_sampling(database);
    counters->start_health_sampling(store.open());
    counters->flush_health_day();
    EXPECT_EQ(stored("2026-05-20")->app_starts, 1u);
    EXPECT_EQ(db::list_health_days(*database)->size(), 10u);
    EXPECT_EQ(scripted.threads_started(), 1u);
}

// Starting changes the counts in memory and writes no row itself, so the app start must survive
// the failed thread until a flush saves it.
TEST_F(Sampling, AThreadThatCannotStartIsLoggedAndTheCountsWait) {
    scripted.refuse_threads(true);
    counters->start_health_sampling(database);
    EXPECT_EQ(logs.count(common::LogLevel::warn, "app_lib::health",
                         "[health] Could not start the sampling thread: Resource temporarily "
                         "unavailable"),
              1u);
    EXPECT_EQ(stored("2026-05-20"), std::nullopt);
    counters->flush_health_day();
    EXPECT_EQ(stored("2026-05-20")->app_starts, 1u);
}

// The uptimes 60, 360 and 660 differ so that wait_for_row() can tell which save produced the row.
// The sleep totals follow the same steps: 60, then 60 + 300, then 360 + 300.
TEST_F(Sampling, SavesAtSixtyThenEveryThreeHundredSeconds) {
    scripted.queue_reading(Reading{100ull << 20, 60});
    scripted.queue_reading(Reading{150ull << 20, 360});
    scripted.queue_reading(Reading{120ull << 20, 660});
    counters->start_health_sampling(database);
    ASSERT_TRUE(wait_for_sleep(seconds(60)));
    // Stopping one second short shows that the first sample is not taken early; the next second
    // triggers it.
    store.clock->advance(seconds(59));
    EXPECT_EQ(scripted.memory_reads(), 0);
    EXPECT_EQ(stored("2026-05-20"), std::nullopt);
    store.clock->advance(seconds(1));
    ASSERT_TRUE(scripted.wait_for_memory_reads(1));
    ASSERT_TRUE(wait_for_row([](const Counts& c) { return c.memory.longest_uptime_s == 60; }));
    EXPECT_EQ(stored("2026-05-20")->memory.private_start, std::vector<std::uint64_t>{100});

    ASSERT_TRUE(wait_for_sleep(seconds(360)));
    store.clock->advance(seconds(299));
    EXPECT_EQ(scripted.memory_reads(), 1);
    store.clock->advance(seconds(1));
    ASSERT_TRUE(wait_for_row([](const Counts& c) { return c.memory.longest_uptime_s == 360; }));
    ASSERT_TRUE(wait_for_sleep(seconds(660)));
    store.clock->advance(seconds(300));
    ASSERT_TRUE(wait_for_row([](const Counts& c) { return c.memory.longest_uptime_s == 660; }));
    const Counts counts = *stored("2026-05-20");
    // Only the first sample of the run enters the start list. The peak stays at 150 although the
    // last reading is 120.
    EXPECT_EQ(counts.memory.private_start, std::vector<std::uint64_t>{100});
    EXPECT_EQ(counts.memory.private_peak, 150u);
    EXPECT_EQ(scripted.memory_reads(), 3);
}

// The app start is saved and the day marked sent before the thread first wakes, so any later write
// would come from the sampling itself.
TEST_F(Sampling, WithoutAMemoryReadingThePeriodicSaveWritesNothing) {
    counters->start_health_sampling(database);
    counters->flush_health_day();
    ASSERT_TRUE(db::mark_health_day_sent(*database, "2026-05-20"));
    scripted.queue_reading(std::nullopt);
    ASSERT_TRUE(wait_for_sleep(seconds(60)));
    store.clock->advance(seconds(60));
    ASSERT_TRUE(wait_for_sleep(seconds(360)));
    store.clock->advance(seconds(300));
    // Sleeping toward 660 means the second round is over, so both reads have happened and the
    // check below cannot run too soon.
    ASSERT_TRUE(wait_for_sleep(seconds(660)));
    EXPECT_EQ(scripted.memory_reads(), 2);
    counters->flush_health_day();
    EXPECT_TRUE((*db::get_health_day(*database, "2026-05-20"))->sent);
}

// What shutdown does for the health record: a last sample that is not a run's first, then the
// flush, then "health_running" false.
TEST_F(Sampling, ARunClosedWithinAMinuteTakesNoStartSample) {
    counters->start_health_sampling(database);
    store.clock->advance(seconds(30));
    scripted.queue_reading(Reading{200ull << 20, 30});
    counters->sample_process_memory(false);
    counters->flush_health_day();
    const Counts counts = *stored("2026-05-20");
    EXPECT_TRUE(counts.memory.private_start.empty());
    EXPECT_EQ(counts.memory.private_peak, 200u);
    EXPECT_EQ(counts.memory.longest_uptime_s, 30u);
}

}  // namespace
}  // namespace corvane::health
