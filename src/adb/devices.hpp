#pragma once
// Which device to talk to, and when there is none, one sentence that tells the user what to do.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adb/adb_device.hpp"
#include "common/result.hpp"
#include "json/value.hpp"

namespace corvane::adb {

// "devices -l" (5 s); the failure text is "Could not list ADB devices: {stderr or stdout}".
common::Result<std::vector<AdbDevice>> discover_devices();

// The configured serial (trimmed; may be empty) as it is, else the only listed device when it is
// ready, else the sentence for the user.
common::Result<std::string> choose_device(std::string_view configured,
                                          const std::vector<AdbDevice>& devices);

// Why `serial` cannot be used: offline, unauthorized, no permissions, or not there at all.
std::string device_state_advice(std::string_view serial, const std::vector<AdbDevice>& devices);

// The serial to use for `configured`, when it is listed and ready; else the sentence.
common::Result<std::string> resolve_device(std::string_view configured);

// The only device when it is ready; nothing (and no log line) otherwise.
std::optional<std::string> default_device();

// Connects a network device that is not ready, or reconnects one on request; USB devices and
// emulators are only checked. The reply: ok, connected, and as the outcome gives transport,
// device, already_connected, message, error, output.
json::Value connect_device(std::string_view serial, bool reconnect);

}  // namespace corvane::adb
