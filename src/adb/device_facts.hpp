#pragma once
// Plain facts about the device, read with short shell commands; nothing is written to it. No
// operation fails as a whole: a failed or timed-out command gives an absent value, or the
// reply's own failure form.

#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace corvane::adb {

// {"ok": true, "width", "height"} from "wm size", or {"ok": false, "error": "Screen info
// unavailable"}.
json::Value screen_info(std::string_view serial);

// The display density divided by 160 (440 dpi gives 2.75).
std::optional<double> screen_density(std::string_view serial);

// Seconds since the device booted.
std::optional<double> device_uptime(std::string_view serial);

// A system property's value, at most 128 characters; absent when empty or unreadable. The name
// is quoted for the device's shell.
std::optional<std::string> read_device_prop(std::string_view serial, std::string_view name);

struct DeviceInfo {
    std::optional<std::string> model;            // ro.product.model
    std::optional<std::string> android_release;  // ro.build.version.release
};

DeviceInfo device_info(std::string_view serial);

}  // namespace corvane::adb
