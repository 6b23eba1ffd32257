/*
 * Checks the UTC and local text forms of a WallTime and the parsing and printing of calendar days.
 * Tests that depend on the zone set TZ and call tzset so that the C library rereads it. They unset
 * TZ and call tzset again at the end, because the zone is shared by the whole process.
 */
#include "common/time_format.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/env_guard.hpp"

namespace corvane::common {
namespace {

using namespace std::chrono;

// Counts from 1970. The explicit cast compiles for whatever tick WallTime has, even one coarser
// than a millisecond.
WallTime at_ms(long long ms) {
    return WallTime(duration_cast<WallTime::duration>(milliseconds(ms)));
}

// Times before 1970 must round down: -1 ms is second -1 with 999 ms left, where cutting toward
// zero would give second 0 and a negative rest.
TEST(TimeFormat, UtcMillis) {
    struct Case {
        long long ms;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1767225600123, "2026-01-01T00:00:00.123Z"},
        {1767225600005, "2026-01-01T00:00:00.005Z"},
        {951782400000, "2000-02-29T00:00:00.000Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
        {4102444799999, "2099-12-31T23:59:59.999Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_utc_millis(at_ms(c.ms)), c.text) << c.ms;
    // Sub-millisecond parts are cut, not rounded.
    EXPECT_EQ(format_utc_millis(at_ms(1000) + microseconds(999)), "1970-01-01T00:00:01.000Z");
}

TEST(TimeFormat, UtcFileStampIgnoresTheTimeZone) {
    test::EnvGuard env;
    // At 14 hours ahead, a stamp in local time would show 06:37 on 15 December for the first case.
    env.set("TZ", "Pacific/Kiritimati");
    tzset();
    struct Case {
        long long ms;
        const char* text;
    } cases[] = {
        {1797266222999, "2026-12-14-163702"},  // the millisecond part is cut
        {1797291000000, "2026-12-14-233000"},  // already 15 December in Kiritimati
        {0, "1970-01-01-000000"},
        {-1, "1969-12-31-235959"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_utc_file_stamp(at_ms(c.ms)), c.text) << c.ms;
    env.unset("TZ");
    tzset();
}

TEST(TimeFormat, LocalDayFollowsTimeZone) {
    test::EnvGuard env;
    // 2026-01-01T02:00:00Z is still 31 December in New York and already 1 January in Tokyo.
    const WallTime t = at_ms(1767232800000);
    // New York is five hours behind in January, so 02:00 UTC is 21:00 the day before; in Tokyo it
    // is 11:00.
    env.set("TZ", "America/New_York");
    tzset();
    EXPECT_EQ(format_local_day(t), "2025-12-31");
    env.set("TZ", "Asia/Tokyo");
    tzset();
    EXPECT_EQ(format_local_day(t), "2026-01-01");
    EXPECT_EQ(format_utc_day(t), "2026-01-01");
    env.unset("TZ");
    tzset();
}

TEST(TimeFormat, Days) {
    const Day march5{year{2026}, month{3}, day{5}};
    EXPECT_EQ(format_day(march5), "2026-03-05");
    EXPECT_EQ(format_day(Day{year{33}, month{12}, day{31}}), "0033-12-31");

    // Month and day may be one digit, but not three, and the text must be used up. The parts must
    // also form a real day, so 29 February passes in 2024 and fails in 2026.
    struct Case {
        const char* text;
        std::optional<Day> day;
    } cases[] = {
        {"2026-03-05", march5},
        {"2026-3-5", march5},
        {"2024-02-29", Day{year{2024}, month{2}, day{29}}},
        {"2026-13-01", std::nullopt},
        {"2026-02-29", std::nullopt},
        {"2026-00-10", std::nullopt},
        {"2026/03/05", std::nullopt},
        {"2026-03-05x", std::nullopt},
        {" 2026-03-05", std::nullopt},
        {"2026-003-05", std::nullopt},
        {"20260-03-05", std::nullopt},
        {"-03-05", std::nullopt},
        {"2026-03-", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_day(c.text), c.day) << c.text;
}

TEST(TimeFormat, LocalDayFollowsTheTimeZone) {
    test::EnvGuard env;
    env.set("TZ", "Pacific/Kiritimati");
    tzset();
    // 2026-12-14T23:30:00Z is already 15 December at UTC+14.
    EXPECT_EQ(local_day(at_ms(1797291000000)), (Day{year{2026}, month{12}, day{15}}));
    env.set("TZ", "UTC");
    tzset();
    // The same instant now falls on the 14th, so the zone must be looked up again after tzset and
    // not kept from the first call.
    EXPECT_EQ(local_day(at_ms(1797291000000)), (Day{year{2026}, month{12}, day{14}}));
    env.unset("TZ");
    tzset();
}

// Fractions are dropped downward: 02.999 stays 02, and -1 ms belongs to the last second of 1969.
TEST(TimeFormat, Rfc3339Seconds) {
    EXPECT_EQ(format_rfc3339_seconds(at_ms(1797266222999)), "2026-12-14T16:37:02Z");
    EXPECT_EQ(format_rfc3339_seconds(at_ms(0)), "1970-01-01T00:00:00Z");
    EXPECT_EQ(format_rfc3339_seconds(at_ms(-1)), "1969-12-31T23:59:59Z");
}

}  // namespace
}  // namespace corvane::common
