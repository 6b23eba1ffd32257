// The card layout of a workshop read: scaling into layout units (held at the 32-bit ends), the
// viewport tolerance and the comparison of two snapshots.

#include "automations/upkeep/workshop_layout.hpp"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "support/automations/workshop_builders.hpp"
#include "support/game_state/builders.hpp"

namespace corvane::automations {
namespace {

// One unit is a ten-thousandth of the viewport's width, on both axes: x is 360 * 10000 / 720 =
// 5000 and y is 144 * 10000 / 720 = 2000. Dividing y by the height of 700 would give 2057, and the
// viewport's own top of 300 is not taken off.
TEST(WorkshopLayout, SnapshotScalesByViewportWidth) {
    auto row = test::workshop_row("Damage", 10.0);
    row.button = common::Bounds{360, 144, 72, 36};
    auto panel = test::workshop_panel(workshop::Category::attack, {row});
    panel.viewport = common::Bounds{0, 300, 720, 700};
    const LayoutSnapshot snapshot = layout_snapshot(panel);
    ASSERT_EQ(snapshot.items.size(), 1u);
    EXPECT_EQ(snapshot.items[0].x, 5000);
    EXPECT_EQ(snapshot.items[0].width, 1000);
    EXPECT_EQ(snapshot.items[0].y, 2000);
    // The viewport's size stays in pixels, unlike the cards.
    EXPECT_EQ(snapshot.width, 720);
    EXPECT_EQ(snapshot.height, 700);
}

// A width of 0 counts as 1, so nothing divides by zero. 300000 * 10000 is past the 32-bit maximum,
// yet over 720 it must still give 4166666: the product needs a wider type and the clamp belongs on
// the quotient.
TEST(WorkshopLayout, UnitsTable) {
    const struct {
        std::int32_t value;
        std::int32_t width;
        std::int32_t units;
    } cases[] = {
        {360, 720, 5000},
        {-7, 720, -97},  // truncated toward zero
        {3, 0, 30000},
        {3, 1, 30000},
        {3, 2, 15000},
        // The product leaves the 32-bit range: the quotient is held at its ends.
        {300000, 1, std::numeric_limits<std::int32_t>::max()},
        {-300000, 1, std::numeric_limits<std::int32_t>::min()},
        {300000, 720, 4166666},
    };
    for (const auto& c : cases)
        EXPECT_EQ(layout_units(c.value, c.width), c.units) << c.value << " / " << c.width;
}

// The limits are inclusive and grow with the size: on a width of 1000 a difference of 10 passes
// and 11 fails, on a width of 50 the same holds for 2 and 3.
TEST(WorkshopLayout, ViewportTolerance) {
    const struct {
        std::int32_t wa, ha, wb, hb;
        bool match;
    } cases[] = {
        {1000, 700, 990, 700, true}, {1000, 700, 989, 700, false}, {720, 900, 720, 870, true},
        {720, 900, 720, 869, false}, {50, 50, 48, 50, true},       {50, 50, 47, 50, false},
        {720, 50, 720, 48, true},    {720, 50, 720, 47, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(viewport_sizes_match(c.wa, c.ha, c.wb, c.hb), c.match)
            << c.wa << "x" << c.ha << " " << c.wb << "x" << c.hb;
}

TEST(WorkshopLayout, SameCardLayout) {
    const auto base = test::layout_of({"Damage", "Attack Speed", "Range"});
    // Moves three different fields of three cards, up as well as down, so one card past 35 units
    // is enough to fail the whole layout.
    auto shifted = [&](std::int32_t last) {
        auto other = base;
        other.items[0].x += 35;
        other.items[1].y -= 35;
        other.items[2].height += last;
        return other;
    };
    EXPECT_TRUE(same_card_layout(base, shifted(35)));
    EXPECT_FALSE(same_card_layout(base, shifted(36)));
    EXPECT_TRUE(
        same_card_layout(test::layout_of({"Attack Speed"}), test::layout_of({"attack-speed"})));
    EXPECT_FALSE(same_card_layout(base, test::layout_of({"Damage", "Attack Speed"})));
    // Two empty layouts do not match, so a read without cards cannot pass for an unchanged screen.
    EXPECT_FALSE(same_card_layout(test::layout_of({}), test::layout_of({})));
    EXPECT_FALSE(same_card_layout(base, test::layout_of({"Damage", "Attack Speed", "Range"}, 700)));
}

}  // namespace
}  // namespace corvane::automations
