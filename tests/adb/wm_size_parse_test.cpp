/*
 * Checks how a screen size is read from size output: the lowest line that holds a valid size wins,
 * and size text is split at a lower-case x.
 */
#include "adb/wm_size_parse.hpp"

#include <gtest/gtest.h>

namespace corvane::adb {
namespace {

using Size = std::optional<std::pair<std::int32_t, std::int32_t>>;
using Views = std::vector<std::string_view>;

// An override of -720x1280 is rejected, so the search moves up a line and gives 1080x2400. A
// leading plus is accepted, while a zero, spaces round the x or a number beyond 32 bits leave no
// size.
TEST(ParseWmSize, ReadsFromTheLastLineUp) {
    struct Case {
        const char* output;
        Size size;
    } cases[] = {
        {"Physical size: 1080x2400", Size({1080, 2400})},
        {"Physical size: 1080x2400\nOverride size: 720x1280\n", Size({720, 1280})},
        {"Physical size: 1080x2400\r\nOverride size: 720x1280\r\n", Size({720, 1280})},
        {"Physical size: 1080 x 2400", std::nullopt},
        {"Physical size: 0x2400", std::nullopt},
        {"Physical size: 1080X2400", std::nullopt},
        {"Physical size: 1080x2400\nOverride size: abc", Size({1080, 2400})},
        {"Physical size: 1080x2400\nOverride size: -720x1280", Size({1080, 2400})},
        {"Physical size: +1080x2400", Size({1080, 2400})},
        {"Physical size: 99999999999x2400", std::nullopt},
        {"1080x2400", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_wm_size(c.output), c.size) << c.output;
}

TEST(SizeParts, SplitsAtEveryLowerCaseX) {
    EXPECT_EQ(size_parts("720x1280"), (Views{"720", "1280"}));
    // Empty parts are kept, so a missing number appears as an empty string, not as a shorter list.
    EXPECT_EQ(size_parts("x"), (Views{"", ""}));
    EXPECT_EQ(size_parts("1080X2400"), (Views{"1080X2400"}));
    EXPECT_EQ(size_parts("1x2x3"), (Views{"1", "2", "3"}));
}

}  // namespace
}  // namespace corvane::adb
