#include "common/utc_time.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::common {
namespace {

using namespace std::chrono;

WallTime utc(int y, unsigned mo, unsigned d, int h, int mi, int s, std::int64_t nanos = 0) {
    return sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s} + nanoseconds{nanos};
}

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
    EXPECT_EQ(format_rfc3339_micros(utc(2026, 8, 26, 9, 15, 2, 481'999'900)),
              "2026-08-26T09:15:02.481999Z");
    EXPECT_EQ(format_utc_compact_nanos(utc(1969, 12, 31, 23, 59, 59, 5)),
              "19691231T235959.000000005Z");
}

}  // namespace
}  // namespace corvane::common
