/*
 * Turns a device record into JSON and an input action into a short text.
 */
#include "adb/records.hpp"

#include <fmt/format.h>

namespace corvane::adb {

// A missing model becomes null, so the key is present either way.
json::Value to_json(const AdbDevice& device) {
    return json::Value{{"model", device.model ? json::Value(*device.model) : json::Value(nullptr)},
                       {"serial", device.serial},
                       {"state", device.state},
                       {"transport", device.transport}};
}

std::string input_action_text(const InputAction& action) {
    if (const auto* tap = std::get_if<Tap>(&action))
        return fmt::format("Tap({}, {})", tap->x, tap->y);
    // std::get throws on another alternative, so a new InputAction type needs a branch before
    // this.
    const auto& swipe = std::get<Swipe>(action);
    return fmt::format("Swipe({}, {}, {}, {}, {})", swipe.x1, swipe.y1, swipe.x2, swipe.y2,
                       swipe.duration_ms);
}

}  // namespace corvane::adb
