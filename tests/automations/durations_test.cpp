/*
 * Runs a table of seconds and fallbacks through duration_from_secs, covering plain values,
 * unusable ones and the upper end.
 */
#include "automations/durations.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;

TEST(DurationFromSecs, TakesTheSecondsOrTheFallback) {
    struct Case {
        double secs;
        double fallback;
        common::Duration expected;
    };
    // Negative, NaN, infinite and 2^64 seconds take the fallback; a fallback that is itself
    // negative ends at zero.
    const std::vector<Case> cases = {
        {1.5, 5.0, 1500ms},
        {0.0, 5.0, 0ns},
        {-0.001, 5.0, 5s},
        {std::nan(""), 5.0, 5s},
        {18446744073709551616.0, 2.0, 2s},
        {std::numeric_limits<double>::infinity(), 2.0, 2s},
        {-1.0, -1.0, 0ns},
        // Below 2^64 s but beyond what the duration holds: its end.
        {1e12, 5.0, common::Duration::max()},
    };
    for (const Case& c : cases) {
        // Rows carry no name, so a failure is told apart by its seconds.
        SCOPED_TRACE(c.secs);
        EXPECT_EQ(duration_from_secs(c.secs, c.fallback), c.expected);
    }
}

}  // namespace
}  // namespace corvane::automations
