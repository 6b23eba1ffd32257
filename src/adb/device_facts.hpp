#pragma once
// Plain facts about the device, read with short shell commands; nothing is written to it. No
// operation fails as a whole: a failed or timed-out command gives an absent value, or the
// reply's own failure form.

#include <cstdint>
#include <functional>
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

// "auto" for an empty serial (adb picks the device), else "tcp", "emulator" or "usb".
std::string transport_label(std::string_view serial);

struct DeviceScreen {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const DeviceScreen&) const = default;
};

struct DeviceFacts {
    std::optional<std::string> game_version;  // the package's versionName, 1 to 32 characters
    std::optional<std::uint32_t> density;     // dpi
    // An emulator brand ("mumu", "bluestacks", "ldplayer", "memu", "nox", "redroid"),
    // "android_emulator", or from the serial: "usb_phone", "network_device", "other".
    std::string kind;
    std::optional<DeviceScreen> screen;
    bool operator==(const DeviceFacts&) const = default;
};

// What kind of device this is and the facts the health record keeps: the property dump, the
// screen size, the package's dump and the density, in that order (up to four 5 s commands). The
// package is quoted for the device's shell.
DeviceFacts detect_emulator(std::string_view serial, std::string_view package);

// Where the facts go; the health reporting passes the one that stores them in today's record.
using DeviceFactsSink = std::function<void(const DeviceFacts&)>;

// The body of the health reporting's device thread: detect_emulator, then the facts handed once
// to the sink. The copies are owned because the thread outlives its caller's values.
void probe_device_facts(std::string serial, std::string package, const DeviceFactsSink& sink);

}  // namespace corvane::adb
