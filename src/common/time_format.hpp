#pragma once
// The time texts the program writes: UTC timestamps with milliseconds, calendar days, and the
// UTC stamp of exported file names.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.hpp"

namespace corvane::common {

// "%Y-%m-%dT%H:%M:%S%.3fZ": UTC, milliseconds always three digits (truncated), "Z" at the end.
std::string format_utc_millis(WallTime time);

// "%Y-%m-%d" of the local calendar day (the machine's time zone).
std::string format_local_day(WallTime time);

// "%Y-%m-%d" of the UTC calendar day.
std::string format_utc_day(WallTime time);

// A calendar date (the health record's days are local calendar days).
using Day = std::chrono::year_month_day;

// The local calendar day (the machine's time zone) of the instant.
Day local_day(WallTime time);

// "%Y-%m-%d", month and day zero-padded.
std::string format_day(Day day);

// A date written as digits, "-", one or two digits of month, "-", one or two digits of day, naming
// a real calendar date, with nothing before or after it; none otherwise.
std::optional<Day> parse_day(std::string_view text);

// "%Y-%m-%dT%H:%M:%SZ": UTC, whole seconds (truncated).
std::string format_rfc3339_seconds(WallTime time);

// "%Y-%m-%d-%H%M%S" in UTC, for file names (no ":"): 2026-12-14-163702.
std::string format_utc_file_stamp(WallTime time);

}  // namespace corvane::common
