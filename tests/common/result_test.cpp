/*
 * Checks that a Result holds either a value or an error, also for void, for move-only values and
 * for an error type other than text.
 */
#include "common/result.hpp"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace corvane::common {
namespace {

// Both returns convert to Result<int>: fail marks its text as the error, and a plain int becomes
// the value. Zero is refused.
Result<int> parse_positive(int n) {
    if (n <= 0)
        return fail("Value must be positive");
    return n;
}

TEST(Result, HoldsValueOrError) {
    auto good = parse_positive(4);
    ASSERT_TRUE(good.has_value());
    EXPECT_TRUE(static_cast<bool>(good));
    EXPECT_EQ(good.value(), 4);
    EXPECT_EQ(*good, 4);
    EXPECT_EQ(good.value_or(9), 4);
    // Reading the side that is not held throws; the cast to void marks the unused result as
    // intended.
    EXPECT_THROW((void)good.error(), BadResultAccess);

    auto bad = parse_positive(-1);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), "Value must be positive");
    EXPECT_EQ(bad.value_or(9), 9);
    EXPECT_THROW((void)bad.value(), BadResultAccess);
}

// A string value and a string error must not be confused when T and E are the same type.
TEST(Result, StringValueIsNotAnError) {
    Result<std::string> value = std::string("text");
    Result<std::string> error = fail("text");
    EXPECT_TRUE(value.has_value());
    EXPECT_FALSE(error.has_value());
    EXPECT_EQ(value.value(), "text");
    EXPECT_EQ(error.error(), "text");
}

TEST(Result, MoveOnlyValuesAndCustomErrors) {
    enum class Kind { os, timed_out };
    Result<std::unique_ptr<int>, Kind> owned = std::make_unique<int>(7);
    ASSERT_TRUE(owned);
    // The pointer can't be copied, so value() must be called on an rvalue to move it out.
    std::unique_ptr<int> taken = std::move(owned).value();
    EXPECT_EQ(*taken, 7);

    Result<std::unique_ptr<int>, Kind> failed = unexpected(Kind::timed_out);
    EXPECT_EQ(failed.error(), Kind::timed_out);
}

TEST(Result, VoidResult) {
    Result<void> ok;
    EXPECT_TRUE(ok.has_value());
    // With no value to return, value() still serves as a check, as it throws when an error is
    // held.
    EXPECT_NO_THROW(ok.value());
    Result<void> bad = fail("Could not save");
    EXPECT_FALSE(bad);
    EXPECT_EQ(bad.error(), "Could not save");
    EXPECT_THROW(bad.value(), BadResultAccess);
}

}  // namespace
}  // namespace corvane::common
