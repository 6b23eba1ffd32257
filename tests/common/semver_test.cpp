/*
 * Checks that a text is either split whole into three numbers and two optional suffixes or refused
 * with an error that quotes it.
 */
#include "common/semver.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::common {
namespace {

// Suffixes come back without their leading sign, and only the first hyphen separates: 0a.x-y keeps
// its own. The first number may reach the 64-bit maximum.
TEST(SemanticVersion, ParsesTheThreeNumbersAndBothSuffixes) {
    struct Case {
        std::string text;
        SemanticVersion expected;
    };
    const std::vector<Case> cases = {
        {"1.31.0+0", {1, 31, 0, std::nullopt, "0"}},
        {"1.2.3", {1, 2, 3, std::nullopt, std::nullopt}},
        {"1.2.3-rc.1+b.7", {1, 2, 3, "rc.1", "b.7"}},
        {"0.0.0-0a.x-y", {0, 0, 0, "0a.x-y", std::nullopt}},
        {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0, std::nullopt, std::nullopt}},
        {"1.0.0+001", {1, 0, 0, std::nullopt, "001"}},  // build metadata may lead with zeros
    };
    for (const auto& c : cases) {
        auto parsed = parse_semantic_version(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
}

// Numbers may not lead with a zero, nor may all-digit pre-release parts, so 1.2.3-01 fails while
// 0a passes above. Empty parts fail too.
TEST(SemanticVersion, RefusesEverythingElseNamingTheText) {
    for (std::string text :
         {"1.31", "01.2.3", "1.2.3-", "1.2.3+", "1.2.3-01", "v1.2.3", " 1.2.3", "1.2.3+a_b",
          "18446744073709551616.0.0", "", "1.2.3.4", "1..3", "1.2.3-a..b", "1.2.3 ", "1.2.-3"}) {
        auto parsed = parse_semantic_version(text);
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_EQ(parsed.error(), "not a semantic version: " + text);
    }
}

}  // namespace
}  // namespace corvane::common
