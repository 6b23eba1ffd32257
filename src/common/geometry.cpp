/*
 * Tests how a box lies in a region and turns fractional coordinates into pixels. Sums are widened
 * to 64 bits first, so boxes near the 32-bit limits do not overflow.
 */
#include "common/geometry.hpp"

#include <cmath>
#include <limits>

namespace corvane::common {

// Halves are cut to whole pixels: x 10 with width 5 gives centre 12. The left and top edges belong
// to the region, the right and bottom ones do not, so a region of zero width or height holds no
// centre.
bool centre_in_region(const Bounds& box, const Bounds& region) {
    const std::int64_t cx = std::int64_t{box.x} + box.width / 2;
    const std::int64_t cy = std::int64_t{box.y} + box.height / 2;
    const std::int64_t left = region.x;
    const std::int64_t top = region.y;
    return left <= cx && cx < left + region.width && top <= cy && cy < top + region.height;
}

// Shared edges count as inside, so a box equal to the region passes.
bool wholly_inside(const Bounds& box, const Bounds& region) {
    return box.x >= region.x && box.y >= region.y &&
           std::int64_t{box.x} + box.width <= std::int64_t{region.x} + region.width &&
           std::int64_t{box.y} + box.height <= std::int64_t{region.y} + region.height;
}

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. NaN gives 0.
std::int32_t round_to_pixel(double value) {
    if (std::isnan(value))
        return 0;
    const double rounded = std::round(value);
    constexpr auto low = std::numeric_limits<std::int32_t>::min();
    constexpr auto high = std::numeric_limits<std::int32_t>::max();
    // The limits are tested before the cast, which is undefined for values outside the range;
    // infinities end here too.
    if (rounded <= static_cast<double>(low))
        return low;
    if (rounded >= static_cast<double>(high))
        return high;
    return static_cast<std::int32_t>(rounded);
}

}  // namespace corvane::common
