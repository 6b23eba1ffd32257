#pragma once
// Reading the time texts the program meets in stored and imported records, and the further UTC
// text forms it writes (beside the millisecond form of time_format.hpp).
//
// Calendar rules of every reader here: the date must exist (2026-02-30 is refused), hours 00-23,
// minutes 00-59, seconds 00-60; a second of 60 (a leap second, which RFC 3339 allows) reads as the
// last nanosecond of its minute. A fraction is one or more digits of which the first nine count.
// Instants outside what a nanosecond WallTime holds (about 1678 to 2261) are refused, except by
// parse_rfc3339_parts (years 0 to 9999).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.hpp"

namespace corvane::common {

// RFC 3339: "YYYY-MM-DD", then "T", "t" or a space, then "HH:MM:SS", an optional fraction and
// "Z", "z" or an offset "+HH:MM"/"-HH:MM"; the instant is converted to UTC.
std::optional<WallTime> parse_rfc3339(std::string_view text);

// "YYYY-MM-DD<separator>HH:MM:SS" with an optional fraction and then exactly `suffix`, read as UTC.
std::optional<WallTime> parse_utc_without_offset(std::string_view text, char separator,
                                                 std::string_view suffix = {});

// "%Y%m%dT%H%M%S" with nine fraction digits and "Z": 20260826T101530.123456789Z.
std::string format_utc_compact_nanos(WallTime time);

// RFC 3339 in UTC with six fraction digits (cut, not rounded): 2026-08-26T09:15:02.481000Z.
std::string format_rfc3339_micros(WallTime time);

// An RFC 3339 text as written, for dates from year 0 to 9999 (beyond what a WallTime holds): the
// date, time, fraction and offset checked as parse_rfc3339 checks them (a second of 60 read as the
// last nanosecond of its minute), and the instant in UTC as Unix seconds (floor) and nanoseconds.
struct Rfc3339Parts {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::int64_t fraction_nanos = 0;
    std::int64_t offset_seconds = 0;
    std::int64_t unix_seconds = 0;
    std::int64_t unix_nanos = 0;  // 0 to 999,999,999
};
std::optional<Rfc3339Parts> parse_rfc3339_parts(std::string_view text);

// "YYYY-MM-DDTHH:MM:SS", a fraction only when not zero (3, 6 or 9 digits, the shortest exact one),
// then "+00:00"; from Unix seconds and nanoseconds (0 to 999,999,999), or from a WallTime.
std::string format_rfc3339_utc(std::int64_t unix_seconds, std::int64_t nanos);
std::string format_rfc3339_utc(WallTime time);

}  // namespace corvane::common
