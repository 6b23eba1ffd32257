#pragma once
// Reading "adb devices -l" and telling network serials (host:port) from the others.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adb/adb_device.hpp"

namespace corvane::adb {

// One device line, or none for the header, notice lines ("* daemon ..."), blank lines and a
// serial without a state.
std::optional<AdbDevice> parse_adb_device_line(std::string_view line);

// Every device line of the output, in order.
std::vector<AdbDevice> parse_device_list(std::string_view output);

// The devices whose state is exactly "device" (ready).
std::vector<AdbDevice> attached_devices(const std::vector<AdbDevice>& devices);

// "{serial} ({transport}, {state})" per device.
std::vector<std::string> device_summary_lines(const std::vector<AdbDevice>& devices);

// host:port with a port of 1 to 65535 and a host that is a bracketed IPv6 address or a name or
// IPv4 address without ":"; surrounding white space is ignored, inner white space refused.
bool is_network_serial(std::string_view text);

// "tcp" for a network serial, "emulator" for "emulator-..." (9 characters or more), else "usb".
std::string serial_transport(std::string_view serial);

}  // namespace corvane::adb
