/*
 * Checks that nonempty_outputs keeps stdout before stderr and drops a text only when its length is
 * zero, so a single blank stays.
 */
#include "adb/connect_output.hpp"

#include <gtest/gtest.h>

namespace corvane::adb {
namespace {

using Views = std::vector<std::string_view>;

TEST(NonemptyOutputs, KeepsEachTextThatIsNotEmpty) {
    EXPECT_EQ(nonempty_outputs("", "err"), (Views{"err"}));
    EXPECT_EQ(nonempty_outputs("", ""), (Views{}));
    EXPECT_EQ(nonempty_outputs(" ", ""), (Views{" "}));
    EXPECT_EQ(nonempty_outputs("out", "err"), (Views{"out", "err"}));
}

}  // namespace
}  // namespace corvane::adb
