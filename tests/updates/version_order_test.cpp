// The lenient version order: the parts of version texts and their comparison.

#include "updates/version_order.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::updates {
namespace {

using Parts = std::vector<std::uint64_t>;

// Shared by two tests: one checks the parts, the other takes the texts for its pairwise
// comparison. Each result has at least four numbers, filled up with zeros; further zeros are
// dropped, but a later number such as the 7 in "1.0.0.0.7" keeps its place. A part without leading
// digits counts as 0, and "2a" as 2. A number above the 64-bit range becomes 0 instead of wrapping
// or stopping at the limit, while leading zeros do not count towards its size.
const std::vector<std::pair<std::string, Parts>>& parts_table() {
    static const std::vector<std::pair<std::string, Parts>> table = {
        {"1.31.0+0", {1, 31, 0, 0}},
        {"v1.32.0", {1, 32, 0, 0}},
        {"1.31.0+3", {1, 31, 0, 3}},
        {"1.31.0.3", {1, 31, 0, 3}},
        {"1.32.0-beta.2", {1, 32, 0, 0}},
        {"1.31", {1, 31, 0, 0}},
        {"1.31.0.0.0", {1, 31, 0, 0}},
        {"1.2.3.4.0", {1, 2, 3, 4}},
        {"1.2.3.4.5", {1, 2, 3, 4, 5}},
        {"1.0.0.0.7", {1, 0, 0, 0, 7}},
        {"1.x.3", {1, 0, 3, 0}},
        {"1.2a.3", {1, 2, 3, 0}},
        {"1..2", {1, 0, 2, 0}},
        {"V1.2", {0, 2, 0, 0}},
        {"", {0, 0, 0, 0}},
        {"1.2.3+build-7", {1, 2, 3, 0}},
        {"  vv1.2 ", {1, 2, 0, 0}},
        {"\u00a0\u30001.2\u2003", {1, 2, 0, 0}},
        {"18446744073709551615", {18446744073709551615u, 0, 0, 0}},
        {"18446744073709551616", {0, 0, 0, 0}},
        {"99999999999999999999999.1", {0, 1, 0, 0}},
        {"000000000000000000001", {1, 0, 0, 0}},
        {"\uff11.\uff12", {0, 0, 0, 0}},  // full-width digits are no digits
        {"-1", {0, 0, 0, 0}},
        {"1.2.", {1, 2, 0, 0}},
        {".1", {0, 1, 0, 0}},
        {"beta", {0, 0, 0, 0}},
    };
    return table;
}

TEST(VersionParts, ReadTheNumbersOfAnyText) {
    for (const auto& [text, parts] : parts_table()) {
        // The quotes make leading and trailing blanks visible when a row fails.
        SCOPED_TRACE("\"" + text + "\"");
        EXPECT_EQ(version_parts(text), parts);
    }
}

TEST(CompareVersions, AgainstTheRunningVersion) {
    struct Case {
        std::string published;
        std::strong_ordering result;
    };
    // The running version has the parts 1, 31, 0, 0. A hyphen matters only when the parts are
    // equal: "1.31.0-rc.1" is below, but "1.32.0-beta.1" is above because 32 already decides. The
    // hyphen counts behind a plus as well, so "1.31.0+0-x" is below.
    const std::vector<Case> cases = {
        {"1.31.0", std::strong_ordering::equal},
        {"1.31", std::strong_ordering::equal},
        {"v1.31.0", std::strong_ordering::equal},
        {"1.31.0+1", std::strong_ordering::greater},
        {"1.31.1", std::strong_ordering::greater},
        {"1.32.0-beta.1", std::strong_ordering::greater},
        {"1.31.0-rc.1", std::strong_ordering::less},
        {"1.31.0-rc.2", std::strong_ordering::less},
        {"1.31.0.0.1", std::strong_ordering::greater},
        {"1.30.9", std::strong_ordering::less},
        {"beta", std::strong_ordering::less},
        {"1.31.0+0-x", std::strong_ordering::less},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.published);
        // The published version comes first, so greater means that it is newer than the running
        // one.
        EXPECT_EQ(compare_versions(c.published, "1.31.0+0"), c.result);
    }
}

TEST(CompareVersions, IsAnOrderOverEveryText) {
    // A text starting with "-" is a pre-release of zeros: below the zero release.
    EXPECT_EQ(compare_versions("-1", "0"), std::strong_ordering::less);
    // Both have the parts 1, 2, 3, 0, so the hyphen inside the build text alone puts the first one
    // below.
    EXPECT_EQ(compare_versions("1.2.3+build-7", "1.2.3"), std::strong_ordering::less);
    std::vector<std::string> texts = {"1.31.0+0", "1.31.0-rc.1", "1.31.0.0.1", "1.31.0+1"};
    for (const auto& [text, parts] : parts_table())
        texts.push_back(text);
    for (const auto& a : texts) {
        EXPECT_EQ(compare_versions(a, a), std::strong_ordering::equal) << a;
        for (const auto& b : texts) {
            const auto forward = compare_versions(a, b);
            const auto backward = compare_versions(b, a);
            // Compares two truth values: b must be above a exactly when a is below b. The loops
            // also visit each pair the other way round, which covers the opposite direction.
            EXPECT_EQ(forward == std::strong_ordering::less,
                      backward == std::strong_ordering::greater)
                << a << " vs " << b;
            EXPECT_EQ(forward == std::strong_ordering::equal,
                      backward == std::strong_ordering::equal)
                << a << " vs " << b;
        }
    }
}

}  // namespace
}  // namespace corvane::updates
