#pragma once
// An input an automation sends to the device: a tap or a swipe.

#include <cstdint>
#include <string>
#include <variant>

namespace corvane::adb {

struct Tap {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Tap&) const = default;
};

struct Swipe {
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    std::int32_t x2 = 0;
    std::int32_t y2 = 0;
    std::int32_t duration_ms = 0;
    bool operator==(const Swipe&) const = default;
};

using InputAction = std::variant<Tap, Swipe>;

// "Tap(540, 1200)", "Swipe(100, 900, 100, 300, 250)".
std::string input_action_text(const InputAction& action);

}  // namespace corvane::adb
