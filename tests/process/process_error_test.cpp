/*
 * Checks the timeout message and the timed_out error that carries the same text.
 */
#include "process/process_error.hpp"

#include <gtest/gtest.h>

namespace corvane::process {
namespace {

using namespace std::chrono_literals;

TEST(TimeoutText, GivesTheLimitWithOneDecimal) {
    // The limit is rounded, not cut: 1960 ms is 1.96 s and reads 2.0s, where cutting would give
    // 1.9s.
    struct Case {
        common::Duration limit;
        const char* text;
    } cases[] = {
        {0s, "Command timed out after 0.0s"},    {2500ms, "Command timed out after 2.5s"},
        {5s, "Command timed out after 5.0s"},    {20s, "Command timed out after 20.0s"},
        {100ms, "Command timed out after 0.1s"}, {1960ms, "Command timed out after 2.0s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(timeout_text(c.limit), c.text);
        EXPECT_EQ(timed_out_error(c.limit), (ProcessError{ProcessErrorKind::timed_out, c.text}));
    }
}

}  // namespace
}  // namespace corvane::process
