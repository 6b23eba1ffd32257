/*
 * Checks that keep_report_key() filters a JSON object in place, by the form of its keys and then
 * by their number, and leaves other JSON values unchanged.
 */
#include "health/report_keys.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace corvane::health {
namespace {

// A key of 48 characters stays and one of 49 goes. Capitals, hyphens, spaces, non-ASCII letters
// and the empty key are dropped too, while digits and a trailing underscore are fine.
TEST(KeepReportKey, KeepsOnlyShortSnakeCaseKeys) {
    const std::string longest(48, 'k');
    const std::string too_long(49, 'k');
    json::Value object = {
        {"static_gem", 1}, {"a", 2},     {"Static", 3}, {"a-b", 4},         {"", 5},
        {too_long, 6},     {longest, 7}, {"x9_", 8},    {"caf\xC3\xA9", 9}, {"a b", 10}};
    keep_report_key(object);
    EXPECT_EQ(object, (json::Value{{"static_gem", 1}, {"a", 2}, {longest, 7}, {"x9_", 8}}));
}

// Zero padding makes text order match number order, so of k00 to k69 the first 64 are k00 to k63.
TEST(KeepReportKey, KeepsTheSmallest64WellFormedKeysOfEachObject) {
    json::Value object = json::Value::object();
    for (int i = 0; i < 70; ++i)
        object[fmt::format("k{:02}", i)] = i;
    object["BAD"] = 0;  // sorts first; dropped without using up a place
    json::Value nested = object;
    keep_report_key(object);
    ASSERT_EQ(object.size(), 64u);
    EXPECT_TRUE(object.contains("k00"));
    EXPECT_TRUE(object.contains("k63"));
    EXPECT_FALSE(object.contains("k64"));
    EXPECT_FALSE(object.contains("BAD"));

    // A second object starts its own count.
    keep_report_key(nested);
    EXPECT_EQ(nested.size(), 64u);
    EXPECT_TRUE(nested.contains("k63"));
}

TEST(KeepReportKey, LeavesNonObjectsAlone) {
    json::Value array = json::Value::array({1, 2});
    keep_report_key(array);
    EXPECT_EQ(array, json::Value::array({1, 2}));
}

}  // namespace
}  // namespace corvane::health
