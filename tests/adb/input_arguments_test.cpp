#include "adb/input_arguments.hpp"

#include <gtest/gtest.h>

namespace corvane::adb {
namespace {

using Texts = std::vector<std::string>;

TEST(InputCommandArgs, TheVerbThenTheNumbers) {
    EXPECT_EQ(input_command_args("swipe", {"1", "2", "3", "4", "-5"}),
              (Texts{"swipe", "1", "2", "3", "4", "-5"}));
}

}  // namespace
}  // namespace corvane::adb
