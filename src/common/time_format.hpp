#pragma once
// The two time texts the program stores: UTC timestamps with milliseconds and local calendar days.

#include <string>

#include "common/clock.hpp"

namespace corvane::common {

// "%Y-%m-%dT%H:%M:%S%.3fZ": UTC, milliseconds always three digits (truncated), "Z" at the end.
std::string format_utc_millis(WallTime time);

// "%Y-%m-%d" of the local calendar day (the machine's time zone).
std::string format_local_day(WallTime time);

// "%Y-%m-%d" of the UTC calendar day.
std::string format_utc_day(WallTime time);

}  // namespace corvane::common
