#pragma once
// The one rectangle type of frames, UI nodes and recognised boxes, with the shared pixel rules.

#include <cstdint>

namespace corvane::common {

// A rectangle in frame pixels: left edge, top edge, width and height.
struct Bounds {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    friend bool operator==(const Bounds&, const Bounds&) = default;
};

// True when the box's centre (x + width / 2, y + height / 2, halves toward zero) lies in the
// region; the region's left and top edges belong to it, its right and bottom edges do not. The sums
// are done in 64 bits, so no i32 input overflows.
bool centre_in_region(const Bounds& box, const Bounds& region);

// True when the box lies wholly inside the region, edges touching allowed: x >= region x, y >=
// region y, x + width <= region x + region width, y + height <= region y + region height. The sums
// are done in 64 bits.
bool wholly_inside(const Bounds& box, const Bounds& region);

// The nearest pixel integer, halves away from zero; values beyond i32 become the nearest end and
// NaN becomes 0.
std::int32_t round_to_pixel(double value);

}  // namespace corvane::common
