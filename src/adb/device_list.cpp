/*
 * Turns the output of "adb devices -l" into device records and classifies serials by their shape.
 * parse_device_list gives each line to parse_adb_device_line, which asks serial_transport for the
 * transport unless the line carries a "usb:" attribute. The records can then be filtered by
 * attached_devices or formatted by device_summary_lines. Only text is handled here; no adb command
 * is run.
 */
#include "adb/device_list.hpp"

#include <arpa/inet.h>

#include <fmt/format.h>

#include "adb/ui_text.hpp"
#include "common/text.hpp"
#include "common/unicode.hpp"

namespace corvane::adb {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
    // substr stops at the end of the text, so a text shorter than the prefix simply compares
    // unequal.
    return text.substr(0, prefix.size()) == prefix;
}

bool is_emulator_serial(std::string_view serial) {
    return serial.size() >= 9 && starts_with(serial, "emulator-");
}

bool all_ascii_digits(std::string_view text) {
    // The empty test is needed because find_first_not_of returns npos for an empty text as well.
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::optional<AdbDevice> parse_adb_device_line(std::string_view line) {
    const auto trimmed = common::trim_white_space(line);
    if (trimmed.empty() || starts_with(trimmed, "List of") || starts_with(trimmed, "*"))
        return std::nullopt;
    const auto words = line_words(trimmed);
    if (words.size() < 2)
        return std::nullopt;

    AdbDevice device;
    device.serial = std::string(words[0]);
    device.state = std::string(words[1]);
    std::size_t next = 2;
    // This state is two words, while the line is split at white space. In "X1 no permissions;
    // usb:1-1" the second word loses its semicolon and the state becomes "no permissions"; with
    // any other second word it stays "no".
    if (device.state == "no" && next < words.size()) {
        auto word = words[next++];  // used up whether or not it reads "permissions"
        while (!word.empty() && word.back() == ';')
            word.remove_suffix(1);
        if (word == "permissions")
            device.state = "no permissions";
    }
    bool usb_attribute = false;
    for (; next < words.size(); ++next) {
        // Words that are neither attribute, such as the rest of a permission notice, are passed
        // over. The first "model:" wins.
        const auto attribute = words[next];
        if (starts_with(attribute, "usb:"))
            usb_attribute = true;
        if (!device.model && starts_with(attribute, "model:"))
            device.model = std::string(attribute.substr(6));
    }
    // The attribute outranks the serial's shape, which is only a guess from the text.
    device.transport = usb_attribute ? "usb" : serial_transport(device.serial);
    return device;
}

std::vector<AdbDevice> parse_device_list(std::string_view output) {
    std::vector<AdbDevice> devices;
    for (const auto line : common::split_lines(output)) {
        if (auto device = parse_adb_device_line(line))
            devices.push_back(std::move(*device));
    }
    return devices;
}

std::vector<AdbDevice> attached_devices(const std::vector<AdbDevice>& devices) {
    std::vector<AdbDevice> ready;
    for (const auto& device : devices) {
        // An exact match, so "offline", "unauthorized" and "no permissions" devices are left out.
        if (device.state == "device")
            ready.push_back(device);
    }
    return ready;
}

std::vector<std::string> device_summary_lines(const std::vector<AdbDevice>& devices) {
    std::vector<std::string> lines;
    lines.reserve(devices.size());
    for (const auto& device : devices) {
        lines.push_back(fmt::format("{} ({}, {})", device.serial, device.transport, device.state));
    }
    return lines;
}

bool is_network_serial(std::string_view text) {
    const auto trimmed = common::trim_white_space(text);
    if (line_words(trimmed).size() != 1)
        return false;  // empty, or white space inside
    // The last colon separates the port, because a bracketed IPv6 host has colons of its own.
    const auto colon = trimmed.rfind(':');
    if (colon == std::string_view::npos)
        return false;
    const auto host = trimmed.substr(0, colon);
    const auto port = trimmed.substr(colon + 1);
    if (host.empty() || !all_ascii_digits(port))
        return false;

    if (host.front() == '[') {
        if (host.size() < 2 || host.back() != ']')
            return false;
        // inet_pton needs a null-terminated string, which a view into the serial is not. Empty
        // brackets reach it as "" and are refused.
        const std::string address(host.substr(1, host.size() - 2));
        in6_addr parsed{};
        if (::inet_pton(AF_INET6, address.c_str(), &parsed) != 1)
            return false;
    } else if (host.back() == ']' || host.find(':') != std::string_view::npos) {
        // An IPv6 address without brackets is refused, since its last group could not be told from
        // a port.
        return false;
    }

    unsigned long value = 0;
    for (const char digit : port) {
        value = value * 10 + static_cast<unsigned long>(digit - '0');
        // Tested after every digit, so a very long digit string stops early and cannot overflow.
        // Leading zeros are accepted: "05555" is 5555.
        if (value > 65535)
            return false;
    }
    return value != 0;
}

std::string serial_transport(std::string_view serial) {
    // The network test goes first, so "emulator-5554:5555" is "tcp". Whatever fits neither test is
    // "usb", the empty serial included.
    if (is_network_serial(serial))
        return "tcp";
    if (is_emulator_serial(serial))
        return "emulator";
    return "usb";
}

}  // namespace corvane::adb
