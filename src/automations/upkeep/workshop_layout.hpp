#pragma once
// The card layout of a workshop read and the tolerant comparison by which the buyer tells whether
// the list moved: viewport sizes within a percentage, cards within 35 layout units.

#include <cstdint>

#include "automations/upkeep/workshop_records.hpp"
#include "workshop/records.hpp"

namespace corvane::automations {

// value x 10000 / width (width below 2 counts as 1), truncated toward zero; the product is taken
// in 64 bits and the quotient held at the ends of the 32-bit range.
std::int32_t layout_units(std::int32_t value, std::int32_t viewport_width);

// The panel's cards as layout items, with the viewport's size.
LayoutSnapshot layout_snapshot(const workshop::WorkshopPanel& panel);

// Widths within max(2, larger / 100), heights within max(2, larger / 30).
bool viewport_sizes_match(std::int32_t width_a, std::int32_t height_a, std::int32_t width_b,
                          std::int32_t height_b);

// Matching viewports, the same non-zero card count, and card by card the same name key and every
// number within 35 units. Two empty snapshots are not the same.
bool same_card_layout(const LayoutSnapshot& a, const LayoutSnapshot& b);

}  // namespace corvane::automations
