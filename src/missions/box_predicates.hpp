#pragma once
// Box tests over template hits that the event-missions reader applies to a row's rectangle. The
// node and OCR-word tests of the browser observation are in browser/gift_finders.hpp.

#include <optional>
#include <span>

#include "common/geometry.hpp"
#include "common/target.hpp"

namespace corvane::missions {

// The box lies wholly inside `rect` (edges may touch) and its top is below the rect's middle line
// (rect.y + rect.height / 2, truncated); a top exactly on that line does not count.
bool in_lower_part(const common::Bounds& box, const common::Bounds& rect);

// The first box lying wholly inside `rect` (edges may touch) whose top is below the rect's middle
// line (rect.y + rect.height / 2, truncated); a top exactly on that line does not count.
std::optional<common::Target> box_in_lower_part(std::span<const common::Target> boxes,
                                                const common::Bounds& rect);

}  // namespace corvane::missions
