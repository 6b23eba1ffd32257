/*
 * Checks the path from the text of "adb devices -l" to device records: one line is parsed alone,
 * then a whole listing, and the resulting records are filtered for ready ones, summarised and
 * turned into JSON. A line that describes no device gives an empty optional and leaves no record
 * in the list. The last test covers the separate question of whether a serial is a network
 * address.
 */
#include "adb/device_list.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace corvane::adb {
namespace {

using Device = std::optional<AdbDevice>;
using Model = std::optional<std::string>;

TEST(ParseAdbDeviceLine, ReadsSerialStateTransportAndModel) {
    struct Case {
        const char* line;
        Device device;
    } cases[] = {
        {"List of devices attached", std::nullopt},
        {"* daemon started successfully", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"ABC123", std::nullopt},
        {"emulator-5554 device product:sdk model:Phone_X device:generic transport_id:1",
         AdbDevice{"emulator-5554", "device", "emulator", Model("Phone_X")}},
        {"ABC123 device usb:1-1 product:phone model:Phone_X transport_id:3",
         AdbDevice{"ABC123", "device", "usb", Model("Phone_X")}},
        {"ABC123 device product:phone model:Phone_X transport_id:3",
         AdbDevice{"ABC123", "device", "usb", Model("Phone_X")}},
        {"192.168.1.20:5555 offline",
         AdbDevice{"192.168.1.20:5555", "offline", "tcp", std::nullopt}},
        {"192.168.1.20:5555 device usb:1-1",
         AdbDevice{"192.168.1.20:5555", "device", "usb", std::nullopt}},
        {"ABC123 no permissions; see the guide",
         AdbDevice{"ABC123", "no permissions", "usb", std::nullopt}},
        {"ABC123 no device", AdbDevice{"ABC123", "no", "usb", std::nullopt}},
        {"ABC123 no", AdbDevice{"ABC123", "no", "usb", std::nullopt}},
        {"ABC123 device model:", AdbDevice{"ABC123", "device", "usb", Model("")}},
        {"ABC123 device model:A model:B", AdbDevice{"ABC123", "device", "usb", Model("A")}},
        {"emulator- device", AdbDevice{"emulator-", "device", "emulator", std::nullopt}},
        {"emulator device", AdbDevice{"emulator", "device", "usb", std::nullopt}},
        {"  R58M123ABC\tunauthorized\ttransport_id:2\r",
         AdbDevice{"R58M123ABC", "unauthorized", "usb", std::nullopt}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_adb_device_line(c.line), c.device) << c.line;
}

TEST(ParseDeviceList, KeepsDeviceLinesInOrder) {
    const auto devices = parse_device_list(
        "List of devices attached\r\nR58M123ABC\tdevice usb:1-1 model:SM_G991B\r\n\r\n"
        "192.168.1.20:5555\toffline\r\nemulator-5554\tDEVICE\r\n");
    // Must stop the test on a wrong count, as the lines below index the vector.
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0], (AdbDevice{"R58M123ABC", "device", "usb", Model("SM_G991B")}));
    EXPECT_EQ(devices[1].serial, "192.168.1.20:5555");
    EXPECT_EQ(devices[2].state, "DEVICE");
    EXPECT_TRUE(parse_device_list("List of devices attached\n\n").empty());
    EXPECT_TRUE(parse_device_list("").empty());

    // Readiness is an exact match on "device": the record with state DEVICE keeps its spelling and
    // is left out, as is the offline one.
    const auto ready = attached_devices(devices);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].serial, "R58M123ABC");
    EXPECT_EQ(
        device_summary_lines(devices),
        (std::vector<std::string>{"R58M123ABC (usb, device)", "192.168.1.20:5555 (tcp, offline)",
                                  "emulator-5554 (emulator, DEVICE)"}));
    // A missing model is written as null, so the key is present either way.
    EXPECT_EQ(to_json(devices[1]).dump(),
              R"({"model":null,"serial":"192.168.1.20:5555","state":"offline","transport":"tcp"})");
}

// The port must be plain digits from 1 to 65535, though leading zeros pass, so 00080 is port 80.
// An IPv6 host needs brackets, and brackets accept neither an IPv4 address nor a zone such as
// %eth0. Outer blanks are ignored, inner ones aren't.
TEST(IsNetworkSerial, TakesHostPortOnly) {
    struct Case {
        const char* text;
        bool network;
    } cases[] = {
        {"192.168.1.20:5555", true},
        {" 10.0.0.2:37123 ", true},
        {"[::1]:5555", true},
        {"host:00080", true},
        {"host:65535", true},
        {"::1:5555", false},
        {"host:0", false},
        {"host:65536", false},
        {"host:55a5", false},
        {"host:", false},
        {":5555", false},
        {"emulator-5554", false},
        {"[1.2.3.4]:5555", false},
        {"[]:5555", false},
        {"[fe80::1%eth0]:5555", false},
        {"a b:5555", false},
        {"host]:5555", false},
        {"[::1:5555", false},
        {"", false},
        {"host:+555", false},
        {"adb-R58M123ABC-xyz._adb-tls-connect._tcp", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_network_serial(c.text), c.network) << '"' << c.text << '"';
}

}  // namespace
}  // namespace corvane::adb
