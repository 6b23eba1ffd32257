#pragma once
// The device link's plain records: an attached device, an input an automation sends, one node
// of a UI snapshot.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "common/geometry.hpp"
#include "json/value.hpp"

namespace corvane::adb {

// One line of "adb devices -l".
struct AdbDevice {
    std::string serial;
    std::string state;      // adb's word ("device", "offline", ...); "no permissions" joined
    std::string transport;  // "usb", "tcp" or "emulator"
    std::optional<std::string> model;

    bool operator==(const AdbDevice&) const = default;
};

// {"model": text or null, "serial", "state", "transport"}
json::Value to_json(const AdbDevice& device);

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

// One node element of a UI hierarchy snapshot.
struct UiNode {
    std::string text;
    std::string content_desc;
    std::string class_name;
    std::optional<common::Bounds> bounds;
    bool enabled = true;
    bool clickable = false;
    bool web = false;  // a WebView, or inside one

    bool operator==(const UiNode&) const = default;
};

}  // namespace corvane::adb
