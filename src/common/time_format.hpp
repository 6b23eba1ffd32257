#pragma once
// The time texts the program writes: UTC timestamps with milliseconds, calendar days, and the
// UTC stamp of exported file names.

#include <string>

#include "common/clock.hpp"

namespace corvane::common {

// "%Y-%m-%dT%H:%M:%S%.3fZ": UTC, milliseconds always three digits (truncated), "Z" at the end.
std::string format_utc_millis(WallTime time);

// "%Y-%m-%d" of the local calendar day (the machine's time zone).
std::string format_local_day(WallTime time);

// "%Y-%m-%d" of the UTC calendar day.
std::string format_utc_day(WallTime time);

// "%Y-%m-%d-%H%M%S" in UTC, for file names (no ":"): 2026-12-14-163702.
std::string format_utc_file_stamp(WallTime time);

}  // namespace corvane::common
