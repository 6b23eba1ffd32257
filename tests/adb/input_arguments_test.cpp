/*
 * Checks the argument list built for an input command and the deadline it runs under.
 */
#include "adb/input_arguments.hpp"

#include <gtest/gtest.h>

namespace corvane::adb {
namespace {

using Texts = std::vector<std::string>;

TEST(InputCommandArgs, TheVerbThenTheNumbers) {
    EXPECT_EQ(input_command_args("swipe", {"1", "2", "3", "4", "-5"}),
              (Texts{"swipe", "1", "2", "3", "4", "-5"}));
}

TEST(InputDeadline, FiveSecondsPlusAPositiveGestureDuration) {
    using std::chrono::milliseconds;
    // Zero and negative durations add nothing to the 5000 ms. The last row needs a 64-bit sum:
    // 5000 + 2147483647 = 2147488647 does not fit in 32 bits.
    const struct {
        std::int32_t duration_ms;
        milliseconds deadline;
    } cases[] = {
        {250, milliseconds(5250)},
        {0, milliseconds(5000)},
        {-5, milliseconds(5000)},
        {-2147483647 - 1, milliseconds(5000)},
        {2147483647, milliseconds(5000 + 2147483647LL)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(input_deadline(c.duration_ms), c.deadline) << c.duration_ms;
}

}  // namespace
}  // namespace corvane::adb
