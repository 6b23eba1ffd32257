#pragma once
// The device status the front-end shows for the configured device: what adb lists, which device
// is used and why not when none is, the screen size, and the last capture status of that device.

#include <string_view>

#include "adb/capture_status.hpp"
#include "json/value.hpp"

namespace corvane::adb {

// Always: ok, connected, configured_device (trimmed), connected_devices, devices, screen. With
// the list read: selected_device, transport, device_state, message; without it: error. capture
// only when `captures` last recorded exactly this device and its lock is usable.
json::Value device_status(std::string_view configured_serial, CaptureStatusSlot& captures);

// device_status over the process's capture status.
json::Value device_status(std::string_view configured_serial);

}  // namespace corvane::adb
