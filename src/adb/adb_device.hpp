#pragma once
// One attached device as "adb devices -l" lists it, and its JSON form.

#include <optional>
#include <string>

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

}  // namespace corvane::adb
