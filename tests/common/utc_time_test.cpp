/*
 * Checks the parsing of RFC 3339 and offset-free UTC texts and several ways of printing them.
 * parse_rfc3339 gives a WallTime in nanoseconds, which can't reach year 9999. parse_rfc3339_parts
 * keeps seconds and nanoseconds apart and covers years 0 to 9999; its two counts go straight into
 * format_rfc3339_utc.
 */
#include "common/utc_time.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::common {
namespace {

using namespace std::chrono;

// Builds the expected times by calendar arithmetic, apart from the parser under test. Nothing is
// range-checked here.
WallTime utc(int y, unsigned mo, unsigned d, int h, int mi, int s, std::int64_t nanos = 0) {
    return sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s} + nanoseconds{nanos};
}

// The offset is subtracted to reach UTC, which may change the day: 02:00 at +03:00 is 23:00 the
// day before, and 23:30 at -01:30 is 01:00 the day after. Digits past the ninth are cut, so
// .1234567899 gives 123'456'789 ns. A fraction needs a digit, and a numeric offset needs its colon
// and an hour below 24.
TEST(ParseRfc3339, AcceptedAndRefusedTexts) {
    struct Case {
        std::string text;
        std::optional<WallTime> expected;
    };
    const std::vector<Case> cases = {
        {"2026-08-26T09:15:02.481Z", utc(2026, 8, 26, 9, 15, 2, 481'000'000)},
        {"2026-08-26t09:15:02Z", utc(2026, 8, 26, 9, 15, 2)},
        {"2026-08-26 09:15:02z", utc(2026, 8, 26, 9, 15, 2)},
        {"2026-08-26 09:15:02+02:00", utc(2026, 8, 26, 7, 15, 2)},
        {"2026-08-26T02:00:00+03:00", utc(2026, 8, 25, 23, 0, 0)},
        {"2026-08-25T23:30:00-01:30", utc(2026, 8, 26, 1, 0, 0)},
        {"2026-08-26T09:15:02.1234567899Z", utc(2026, 8, 26, 9, 15, 2, 123'456'789)},
        {"2024-02-29T00:00:00Z", utc(2024, 2, 29, 0, 0, 0)},
        // A leap second stays inside its minute.
        {"2026-08-25T23:59:60Z", utc(2026, 8, 25, 23, 59, 59, 999'999'999)},
        {"2026-02-30T00:00:00Z", std::nullopt},
        {"2026-13-01T00:00:00Z", std::nullopt},
        {"2026-08-26T24:00:00Z", std::nullopt},
        {"2026-08-26T09:60:00Z", std::nullopt},
        {"2026-08-26T09:15:61Z", std::nullopt},
        {"2026-08-26T09:15:02", std::nullopt},
        {"2026-08-26T09:15:02.Z", std::nullopt},
        {"2026-08-26T09:15:02Z ", std::nullopt},
        {"2026-08-26T09:15:02+0200", std::nullopt},
        {"2026-08-26T09:15:02+24:00", std::nullopt},
        {"2026-8-26T09:15:02Z", std::nullopt},
        {"2026-08-26_09:15:02Z", std::nullopt},
        {"02/01/2026", std::nullopt},
        {"", std::nullopt},
        {"9999-12-31T23:59:59Z", std::nullopt},  // beyond a nanosecond WallTime
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_rfc3339(text), expected);
    }
}

// The separator must be the one passed, and the suffix must end the text: without one a trailing Z
// is refused, and with "Z" its absence is.
TEST(ParseUtcWithoutOffset, SeparatorAndSuffixAreExact) {
    EXPECT_EQ(parse_utc_without_offset("2026-01-02 03:04:05", ' '), utc(2026, 1, 2, 3, 4, 5));
    EXPECT_EQ(parse_utc_without_offset("2026-01-02T03:04:05.123456789123", 'T'),
              utc(2026, 1, 2, 3, 4, 5, 123'456'789));
    EXPECT_EQ(parse_utc_without_offset("2026-01-02T03:04:05.5Z", 'T', "Z"),
              utc(2026, 1, 2, 3, 4, 5, 500'000'000));
    EXPECT_EQ(parse_utc_without_offset("2026-01-02 03:04:05", 'T'), std::nullopt);
    EXPECT_EQ(parse_utc_without_offset("2026-01-02T03:04:05Z", 'T'), std::nullopt);
    EXPECT_EQ(parse_utc_without_offset("2026-01-02T03:04:05", 'T', "Z"), std::nullopt);
    EXPECT_EQ(parse_utc_without_offset("2026-02-30 03:04:05", ' '), std::nullopt);
}

TEST(UtcTextForms, CompactNanosAndMicros) {
    const WallTime time = utc(2026, 8, 26, 10, 15, 30, 123'456'789);
    EXPECT_EQ(format_utc_compact_nanos(time), "20260826T101530.123456789Z");
    EXPECT_EQ(format_rfc3339_micros(time), "2026-08-26T10:15:30.123456Z");
    // Cut, not rounded: 481'999'900 ns would otherwise print as .482000.
    EXPECT_EQ(format_rfc3339_micros(utc(2026, 8, 26, 9, 15, 2, 481'999'900)),
              "2026-08-26T09:15:02.481999Z");
    // This time is 999'999'995 ns before 1970. It must round down to second -1 with 5 ns left, as
    // cutting toward zero would land in 1970.
    EXPECT_EQ(format_utc_compact_nanos(utc(1969, 12, 31, 23, 59, 59, 5)),
              "19691231T235959.000000005Z");
}

TEST(CivilRfc3339, PartsFromYearZeroToNineThousandNineHundredNinetyNine) {
    const auto parts = parse_rfc3339_parts("0001-12-31t23:00:00.5-02:00");
    ASSERT_TRUE(parts);
    // The year is the one written in the text, while unix_seconds is already in UTC: 23:00 at
    // -02:00 is 01:00 the next day, which prints as year 2 below.
    EXPECT_EQ(parts->year, 1);
    EXPECT_EQ(parts->fraction_nanos, 500'000'000);
    // The offset is signed, so two hours behind UTC is -2 * 3600.
    EXPECT_EQ(parts->offset_seconds, -7'200);
    EXPECT_EQ(format_rfc3339_utc(parts->unix_seconds, parts->unix_nanos),
              "0002-01-01T01:00:00.500+00:00");
    for (const char* accepted :
         {"0000-01-01T00:00:00Z", "9999-12-31 23:59:59z", "2024-02-29T12:00:00+14:00",
          "2026-10-09T08:15:30.250Z", "2026-06-30T23:59:60Z"}) {
        SCOPED_TRACE(accepted);
        EXPECT_TRUE(parse_rfc3339_parts(accepted));
    }
    for (const char* refused : {"2026-10-09T08:15:30", "2025-02-30T00:00:00Z",
                                "2026-10-09T24:00:00Z", "2026-10-09T08:15:30+24:00",
                                "2026-10-09X08:15:30Z", "not a date", "2026-10-09T08:15:30Z "}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(parse_rfc3339_parts(refused));
    }
    // Second 60 is held as second 59 with 999'999'999 ns, so the time does not slip into July.
    const auto leap = parse_rfc3339_parts("2026-06-30T23:59:60Z");
    EXPECT_EQ(format_rfc3339_utc(leap->unix_seconds, leap->unix_nanos),
              "2026-06-30T23:59:59.999999999+00:00");
}

// The fraction has none, three, six or nine digits, the fewest that hold the value exactly:
// 250'000'000 ns prints .250, and 1'000 ns needs six digits.
TEST(CivilRfc3339, FormatsTheShortestExactFraction) {
    EXPECT_EQ(format_rfc3339_utc(utc(2026, 10, 9, 8, 15, 30, 250'000'000)),
              "2026-10-09T08:15:30.250+00:00");
    EXPECT_EQ(format_rfc3339_utc(utc(2026, 10, 9, 8, 15, 30)), "2026-10-09T08:15:30+00:00");
    EXPECT_EQ(format_rfc3339_utc(utc(2026, 10, 9, 8, 15, 30, 1'000)),
              "2026-10-09T08:15:30.000001+00:00");
    EXPECT_EQ(format_rfc3339_utc(utc(2026, 10, 9, 8, 15, 30, 7)),
              "2026-10-09T08:15:30.000000007+00:00");
    // Nanoseconds count forward from the second, also below zero, so -1 and 999'999'900 mean 100
    // ns before 1970. Nine digits are needed here, so the trailing zeros stay.
    EXPECT_EQ(format_rfc3339_utc(-1, 999'999'900), "1969-12-31T23:59:59.999999900+00:00");
    // Year 1 and year 9999, past what a WallTime holds.
    EXPECT_EQ(format_rfc3339_utc(-62'135'596'800, 0), "0001-01-01T00:00:00+00:00");
    EXPECT_EQ(format_rfc3339_utc(253'402'300'799, 999'999'900),
              "9999-12-31T23:59:59.999999900+00:00");
}

}  // namespace
}  // namespace corvane::common
