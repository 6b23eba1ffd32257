#pragma once
// Seconds from settings as durations.

#include "common/clock.hpp"

namespace corvane::automations {

// `secs` as a duration; a negative, not-a-number or too large value (2^64 s or more) gives
// `fallback_secs` instead (itself taken as 0 when it is no such value).
common::Duration duration_from_secs(double secs, double fallback_secs);

}  // namespace corvane::automations
