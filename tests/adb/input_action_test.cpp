/*
 * Pins the text form of taps and swipes: the variant's name, then its numbers as given, with
 * negative ones unchanged.
 */
#include "adb/input_action.hpp"

#include <gtest/gtest.h>

namespace corvane::adb {
namespace {

TEST(InputActionText, NamesTheVariantAndItsNumbers) {
    EXPECT_EQ(input_action_text(Tap{540, 1200}), "Tap(540, 1200)");
    EXPECT_EQ(input_action_text(Swipe{100, 900, 100, 300, 250}), "Swipe(100, 900, 100, 300, 250)");
    EXPECT_EQ(input_action_text(Tap{-5, 10}), "Tap(-5, 10)");
}

}  // namespace
}  // namespace corvane::adb
