/*
 * Feeds tables of boxes and regions to the two containment tests, and doubles to the pixel
 * rounding. centre_in_region looks at one point, so a box may stick out and still count, while
 * wholly_inside needs all four edges within the region. The tables concentrate on edges, negative
 * sizes and the ends of the 32-bit range, where careless arithmetic would wrap.
 */
#include "common/geometry.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::common {
namespace {

constexpr auto i32_min = std::numeric_limits<std::int32_t>::min();
constexpr auto i32_max = std::numeric_limits<std::int32_t>::max();

TEST(CentreInRegion, CentreRoundsTowardZeroAndRightBottomEdgesAreOut) {
    struct Case {
        Bounds box;
        Bounds region;
        bool inside;
    };
    // In the extreme row that is inside, the centre is 2147483647 + 1073741823 = 3221225470 and
    // the region ends at 4294967294, both beyond 32 bits. With all values at the minimum, the
    // centre lies below the region's left edge.
    const std::vector<Case> cases = {
        // width 5 at x 10: centre 12.
        {{10, 0, 5, 0}, {12, 0, 1, 1}, true},
        {{10, 0, 5, 0}, {13, 0, 1, 1}, false},
        // width -5 at x 10: centre 8.
        {{10, 0, -5, 0}, {8, 0, 1, 1}, true},
        {{10, 0, -5, 0}, {9, 0, 1, 1}, false},
        // centre on the left / top edge: in; on the right / bottom edge: out.
        {{0, 0, 10, 10}, {5, 5, 10, 10}, true},
        {{0, 0, 10, 10}, {0, 0, 5, 10}, false},
        {{0, 0, 10, 10}, {0, 0, 10, 5}, false},
        {{0, 0, 10, 10}, {0, 0, 6, 6}, true},
        // an empty region holds nothing.
        {{0, 0, 0, 0}, {0, 0, 0, 0}, false},
        // extreme values: 32-bit sums would overflow.
        {{i32_max, i32_max, i32_max, i32_max}, {i32_max, i32_max, i32_max, i32_max}, true},
        {{i32_min, i32_min, i32_min, i32_min}, {i32_min, i32_min, i32_max, i32_max}, false},
        {{i32_min, 0, 0, 0}, {i32_min, 0, i32_max, 1}, true},
        {{i32_max - 1, 0, 4, 0}, {0, 0, i32_max, 1}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(centre_in_region(c.box, c.region), c.inside)
            << c.box.x << "," << c.box.width << " in " << c.region.x << "," << c.region.width;
    }
}

TEST(WhollyInside, EdgesMayTouchAndOnePixelOutIsOut) {
    struct Case {
        Bounds box;
        Bounds region;
        bool inside;
    };
    // Unlike the centre test, a shared right or bottom edge is fine: 5 + 5 = 10 fits a width of
    // 10, while 6 + 5 = 11 does not. In the last row the region ends at i32_min + i32_max = -1, so
    // a box at 0 lies outside.
    const std::vector<Case> cases = {
        {{0, 0, 10, 10}, {0, 0, 10, 10}, true},
        {{5, 5, 5, 5}, {0, 0, 10, 10}, true},
        {{-1, 0, 5, 5}, {0, 0, 10, 10}, false},
        {{0, -1, 5, 5}, {0, 0, 10, 10}, false},
        {{6, 0, 5, 5}, {0, 0, 10, 10}, false},
        {{0, 6, 5, 5}, {0, 0, 10, 10}, false},
        {{100, 200, 10, 10}, {100, 200, 10, 10}, true},
        {{99, 200, 10, 10}, {100, 200, 11, 10}, false},
        // 32-bit sums would wrap and let these in.
        {{i32_max, 0, i32_max, 1}, {0, 0, i32_max, 1}, false},
        {{0, 0, 1, 1}, {i32_min, i32_min, i32_max, i32_max}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wholly_inside(c.box, c.region), c.inside)
            << c.box.x << "," << c.box.y << "," << c.box.width << "," << c.box.height << " in "
            << c.region.x << "," << c.region.y << "," << c.region.width << "," << c.region.height;
    }
}

TEST(RoundToPixel, HalvesAwayFromZeroAndSaturates) {
    const double inf = std::numeric_limits<double>::infinity();
    // Values out of range stop at the nearest limit, infinities included, and NaN gives 0.
    // 2147483646.5 is a half that rounds up to exactly i32_max, and -2147483648.4 rounds back to
    // i32_min, so neither needs clamping after rounding.
    const std::vector<std::pair<double, std::int32_t>> cases = {
        {2.5, 3},
        {-2.5, -3},
        {2.4999, 2},
        {-2.4999, -2},
        {0.5, 1},
        {-0.5, -1},
        {0.0, 0},
        {-0.0, 0},
        {std::nan(""), 0},
        {1e12, i32_max},
        {inf, i32_max},
        {-1e12, i32_min},
        {-inf, i32_min},
        {2147483646.5, i32_max},
        {-2147483648.4, i32_min},
        {2147483647.0, i32_max},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(round_to_pixel(input), expected) << input;
}

}  // namespace
}  // namespace corvane::common
