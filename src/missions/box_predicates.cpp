/*
 * Picks the first hit, in the given order, that sits low enough in a rectangle.
 */
#include "missions/box_predicates.hpp"

#include <cstdint>

namespace corvane::missions {

bool in_lower_part(const common::Bounds& box, const common::Bounds& rect) {
    // With y 100 and height 51 the middle is 125, so a top of 126 passes; 64 bits prevent
    // overflow.
    const std::int64_t middle = std::int64_t{rect.y} + rect.height / 2;
    return common::wholly_inside(box, rect) && box.y > middle;
}

std::optional<common::Target> box_in_lower_part(std::span<const common::Target> boxes,
                                                const common::Bounds& rect) {
    for (const auto& box : boxes) {
        if (in_lower_part(box.bounds, rect))
            return box;
    }
    return std::nullopt;
}

}  // namespace corvane::missions
