/*
 * Reduces a panel read to card names and button boxes scaled by the viewport width, so that two
 * reads can be compared without demanding equal pixels. layout_snapshot scales through
 * layout_units; same_card_layout checks the viewports first and then compares cards pairwise in
 * stored order, so reordered cards count as another layout.
 */
#include "automations/upkeep/workshop_layout.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "common/text.hpp"

namespace corvane::automations {

namespace {

constexpr std::int64_t card_tolerance = 35;

// The slack grows with the larger value but is at least 2: widths 1080 and 1088 with divisor 100
// allow 10 and match.
bool within(std::int64_t a, std::int64_t b, std::int64_t divisor) {
    const std::int64_t tolerance = std::max<std::int64_t>(2, std::max(a, b) / divisor);
    return std::llabs(a - b) <= tolerance;
}

bool near(std::int32_t a, std::int32_t b) {
    return std::llabs(static_cast<std::int64_t>(a) - static_cast<std::int64_t>(b)) <=
           card_tolerance;
}

}  // namespace

std::int32_t layout_units(std::int32_t value, std::int32_t viewport_width) {
    // Keeps a zero or negative width from dividing by zero or flipping signs.
    const std::int64_t divisor = viewport_width >= 2 ? viewport_width : 1;
    const std::int64_t quotient = static_cast<std::int64_t>(value) * 10000 / divisor;
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(quotient, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max()));
}

LayoutSnapshot layout_snapshot(const workshop::WorkshopPanel& panel) {
    LayoutSnapshot snapshot;
    snapshot.width = panel.viewport.width;
    snapshot.height = panel.viewport.height;
    // Vertical values are scaled by the width too, so a unit is equally long on both axes; at
    // width 1080, 35 units span about 3 pixels.
    const std::int32_t width = panel.viewport.width;
    snapshot.items.reserve(panel.upgrades.size());
    for (const auto& row : panel.upgrades)
        snapshot.items.push_back(LayoutItem{
            row.name, layout_units(row.button.x, width), layout_units(row.button.y, width),
            layout_units(row.button.width, width), layout_units(row.button.height, width)});
    return snapshot;
}

bool viewport_sizes_match(std::int32_t width_a, std::int32_t height_a, std::int32_t width_b,
                          std::int32_t height_b) {
    return within(width_a, width_b, 100) && within(height_a, height_b, 30);
}

bool same_card_layout(const LayoutSnapshot& a, const LayoutSnapshot& b) {
    if (!viewport_sizes_match(a.width, a.height, b.width, b.height))
        return false;
    // Without this, two reads showing no cards would pass as an unmoved list.
    if (a.items.empty() || a.items.size() != b.items.size())
        return false;
    for (std::size_t i = 0; i < a.items.size(); ++i) {
        const LayoutItem& left = a.items[i];
        const LayoutItem& right = b.items[i];
        if (common::name_key(left.name) != common::name_key(right.name) || !near(left.x, right.x) ||
            !near(left.y, right.y) || !near(left.width, right.width) ||
            !near(left.height, right.height))
            return false;
    }
    return true;
}

}  // namespace corvane::automations
