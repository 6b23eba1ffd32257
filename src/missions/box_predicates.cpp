#include "missions/box_predicates.hpp"

#include <cstdint>

namespace corvane::missions {

std::optional<common::Target> box_in_lower_part(std::span<const common::Target> boxes,
                                                const common::Bounds& rect) {
    const std::int64_t middle = std::int64_t{rect.y} + rect.height / 2;
    for (const auto& box : boxes) {
        if (common::wholly_inside(box.bounds, rect) && box.bounds.y > middle)
            return box;
    }
    return std::nullopt;
}

}  // namespace corvane::missions
