/*
 * Tests how the counters move from one local day to the next. A test sets the time zone and a
 * manual wall clock, then calls a recorder: recording is what notices the new date, saves the old
 * day and starts or loads the other one. The rows written are read back from the database, and the
 * day now held is read from the counters' own slot. The last test calls the rolling function by
 * itself, with neither clock nor database.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "db/health_days.hpp"
#include "health/health_counters.hpp"
#include "health/scripted_parts.hpp"
#include "health/stored_days.hpp"
#include "support/env_guard.hpp"
#include "support/store_fixture.hpp"

namespace corvane::health {
namespace {

using namespace std::chrono;

common::WallTime utc(int y, unsigned m, unsigned d, int h, int min, int s, int ms = 0) {
    return sys_days{year{y} / month{m} / day{d}} + hours{h} + minutes{min} + seconds{s} +
           milliseconds{ms};
}

// The clock is kept from advancing by itself, since these tests work within half a second of
// midnight.
class DayRoll : public ::testing::Test {
protected:
    DayRoll() : database(store.open()), scripted(store.clock) {
        store.clock->set_auto_advance(false);
    }
    // tzset has to follow each change of TZ, because the C library keeps the zone it last read.
    // Without it the next test in this process could still run in this test's zone.
    ~DayRoll() override {
        env.unset("TZ");
        tzset();
    }
    void zone(const char* name) {
        env.set("TZ", name);
        tzset();
    }
    std::shared_ptr<HealthCounters> fresh_counters() {
        auto counters = std::make_shared<HealthCounters>(scripted.parts());
        counters->register_database(database);
        return counters;
    }
    // A failed read, a missing row and text that cannot be parsed all give nullopt, so a test that
    // needs the row checks for a value first.
    std::optional<Counts> stored(const char* day) {
        auto row = db::get_health_day(*database, day);
        if (!row || !row->has_value())
            return std::nullopt;
        auto counts = read_counts_text((*row)->state_json);
        return counts ? std::optional<Counts>(*counts) : std::nullopt;
    }
    // Needs a day in the slot, so call it after a recorder has run. The lock is released on
    // return, before the test calls the counters again.
    std::string loaded_day(HealthCounters& counters) {
        auto guard = counters.state_for_test().lock();
        return common::format_day((*guard)->value().day);
    }

    db::testing::StoreFixture store;
    std::shared_ptr<db::Database> database;
    test::EnvGuard env;
    test::ScriptedHealthParts scripted;
};

// At UTC+14 local midnight falls at 10:00Z, so the date changes here while the UTC date stays the
// same. A roll that went by UTC would fail this test.
TEST_F(DayRoll, LocalMidnightSavesTheOldDayAndCarriesTheFacts) {
    zone("Pacific/Kiritimati");  // UTC+14
    // 23:59:59.5 local on 2026-08-26 is 09:59:59.5Z.
    store.clock->set_wall(utc(2026, 8, 26, 9, 59, 59, 500));
    auto counters = fresh_counters();
    adb::DeviceFacts facts;
    facts.kind = "mumu";
    facts.screen = adb::DeviceScreen{1080, 2400};
    facts.density = 320;
    facts.game_version = "27.4.1";
    counters->record_device_facts(facts);
    counters->record_ui_scale(1.5);
    counters->record_model_start("active", false, "", std::string("v7"));
    counters->record_capture_time(10.0);
    counters->record_engine_start();

    store.clock->set_wall(utc(2026, 8, 26, 10, 0, 0, 500));
    // No flush is called before the old day is read back: this call alone saves it. The sample
    // belongs to the new day, so the old one still has a single count in bucket 11, where 10 ms
    // lands.
    counters->record_capture_time(10.0);
    const auto old_day = stored("2026-08-26");
    ASSERT_TRUE(old_day.has_value());
    EXPECT_EQ(old_day->device.capture_ms[11], 1u);
    EXPECT_EQ(old_day->engine_runs, 1u);
    EXPECT_EQ(loaded_day(*counters), "2026-08-27");

    counters->record_engine_start();
    counters->flush_health_day();
    const auto new_day = stored("2026-08-27");
    ASSERT_TRUE(new_day.has_value());
    // The new day has to equal the rolled old day plus what was recorded after midnight: one
    // capture time and one engine start.
    Counts expected = roll_health_day(*old_day);
    expected.device.capture_ms[11] = 1;
    expected.engine_runs = 1;
    EXPECT_EQ(*new_day, expected);
    EXPECT_EQ(new_day->device.kind, "mumu");
    EXPECT_EQ(new_day->device.ui_scale, 1.5);
    EXPECT_EQ(new_day->vision.model_version, "v7");
    EXPECT_TRUE(new_day->vision.starts.empty());
    // The finished day is not written again.
    EXPECT_EQ(stored("2026-08-26"), old_day);
}

// Days follow local midnight, not steps of 24 hours. In summer time midnight is 22:00Z, in winter
// time 23:00Z. On 25 October 02:30 comes twice, an hour apart, and both belong to the same day.
TEST_F(DayRoll, DaylightSavingDaysInBerlin) {
    zone("Europe/Berlin");
    auto counters = fresh_counters();
    const struct {
        common::WallTime at;
        const char* day;
    } steps[] = {
        {utc(2026, 3, 29, 21, 59, 59), "2026-03-29"},  // a 23-hour day
        {utc(2026, 3, 29, 22, 0, 0), "2026-03-30"},
        {utc(2026, 10, 25, 0, 30, 0), "2026-10-25"},    // 02:30 summer time
        {utc(2026, 10, 25, 1, 30, 0), "2026-10-25"},    // 02:30 winter time
        {utc(2026, 10, 25, 22, 59, 59), "2026-10-25"},  // a 25-hour day
        {utc(2026, 10, 25, 23, 0, 0), "2026-10-26"},
    };
    for (const auto& step : steps) {
        store.clock->set_wall(step.at);
        counters->record_engine_start();
        EXPECT_EQ(loaded_day(*counters), step.day);
    }
    counters->flush_health_day();
    // Three of the steps fall on this day. Its row was saved by the roll to the 26th, and the
    // flush writes the later day.
    EXPECT_EQ(stored("2026-10-25")->engine_runs, 3u);
}

// Going back loads the stored row and adds to it: 2 runs before the change and 1 after make 3.
// Starting from a new record would overwrite the row with 1.
TEST_F(DayRoll, AClockMovedBackContinuesTheStoredDay) {
    zone("UTC");
    store.clock->set_wall(utc(2026, 8, 26, 12, 0, 0));
    auto counters = fresh_counters();
    counters->record_engine_start();
    counters->record_engine_start();
    store.clock->set_wall(utc(2026, 8, 27, 12, 0, 0));
    counters->record_engine_start();
    store.clock->set_wall(utc(2026, 8, 26, 13, 0, 0));
    counters->record_engine_start();
    counters->flush_health_day();
    EXPECT_EQ(stored("2026-08-26")->engine_runs, 3u);
    EXPECT_EQ(stored("2026-08-27")->engine_runs, 1u);
}

// The six facts that describe the device, the game and the model are kept. Counts, maps and
// histograms go back to their starting values, and the record passed in is left as it was.
TEST(RollHealthDay, KeepsTheFactsAndZeroesTheRest) {
    Counts full;
    full.device.kind = "usb_phone";
    full.device.screen = ScreenSize{1080, 2400};
    full.device.dpi = 420;
    full.device.ui_scale = 1.5;
    full.game = "1.2.3";
    full.vision.model_version = "v7";
    full.device.adb_drops = 12;
    full.app_starts = 40;
    full.vision.fail_stages = {{"load", 1}, {"verify", 2}};
    full.device.capture_ms.assign(64, 9);
    const Counts copy = full;
    Counts expected;
    expected.device.kind = "usb_phone";
    expected.device.screen = ScreenSize{1080, 2400};
    expected.device.dpi = 420;
    expected.device.ui_scale = 1.5;
    expected.game = "1.2.3";
    expected.vision.model_version = "v7";
    EXPECT_EQ(roll_health_day(full), expected);
    EXPECT_EQ(full, copy);

    // Without any facts the result equals a new record, so the short histogram of two buckets is
    // reset in length as well.
    Counts bare;
    bare.app_starts = 3;
    bare.device.capture_ms = {1, 2};
    EXPECT_EQ(roll_health_day(bare), Counts{});
}

}  // namespace
}  // namespace corvane::health
