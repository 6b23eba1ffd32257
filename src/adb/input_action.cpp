/*
 * Turns an input action into readable text, testing for a Tap first so that the remaining
 * alternative can only be a Swipe.
 */
#include "adb/input_action.hpp"

#include <fmt/format.h>

namespace corvane::adb {

std::string input_action_text(const InputAction& action) {
    if (const auto* tap = std::get_if<Tap>(&action))
        return fmt::format("Tap({}, {})", tap->x, tap->y);
    const auto& swipe = std::get<Swipe>(action);
    return fmt::format("Swipe({}, {}, {}, {}, {})", swipe.x1, swipe.y1, swipe.x2, swipe.y2,
                       swipe.duration_ms);
}

}  // namespace corvane::adb
