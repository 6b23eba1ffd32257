/*
 * Checks how a device is chosen, what advice a bad state gets, and which adb commands discovery
 * and connecting run. The first two tests call functions that work on device records alone; the
 * others script a fake adb and check the result, the log or the recorded command lines. Answers
 * given as a sequence are used up one per call, so in those tests the order of the calls is part
 * of the test. Most expected messages are constants shared between the choice, advice and connect
 * cases, which keeps the wording the same on each path.
 */
#include "adb/devices.hpp"

#include <gtest/gtest.h>

#include "adb/input_coordinator.hpp"
#include "adb/log_target.hpp"
#include "common/log_capture.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"

namespace corvane::adb {
namespace {

using common::LogLevel;
using json::Value;
using Argv = std::vector<std::string>;

// This text, usb_offline and network_missing are also pasted between quotes in the JSON replies of
// the connect test, so a quote or backslash in them would have to be escaped there.
const std::string no_devices =
    "No ADB devices found. Connect a USB device with debugging enabled, or enter an IP:port in ADB "
    "Device settings.";
// Covers more than one listed device, ready or not, when no serial is set.
const std::string multiple =
    "Multiple ADB devices found. Set ADB Device to the USB serial or IP:port of the device you "
    "want to use.";
// For a network device that is listed with state offline; network_missing is for one that isn't
// listed.
const std::string network_offline =
    "Network device 192.168.1.20:5555 is offline. Check wireless debugging and its address, then "
    "reconnect ADB.";
const std::string network_missing =
    "Network device 192.168.1.20:5555 is unavailable. Check its address, network connection, and "
    "ADB debugging "
    "settings.";
const std::string usb_offline =
    "Device ABC123 is offline. Reconnect its data cable or restart the device, then check ADB "
    "again.";

AdbDevice device(std::string serial, std::string state) {
    return AdbDevice{serial, state,
                     std::string(serial.find(':') != std::string::npos ? "tcp" : "usb"),
                     std::nullopt};
}

// With no rows this is just the header and a blank line, which is a successful listing of zero
// devices.
std::string listing(const std::vector<std::string>& rows) {
    std::string text = "List of devices attached\n";
    for (const auto& row : rows)
        text += row + "\n";
    return text + "\n";
}

// Reduces the recorded calls to their arguments, in the order the scenario returns them, so that a
// whole run can be compared at once.
std::vector<Argv> argvs(const test::FakeAdbScenario& scenario) {
    std::vector<Argv> all;
    for (const auto& call : scenario.calls())
        all.push_back(call.argv);
    return all;
}

class DevicesTest : public ::testing::Test {
protected:
    // The input epoch belongs to the process; the discovery test expects it to be 0 and would
    // depend on earlier tests without this reset.
    void SetUp() override { testing::reset_input_coordinator(); }
};

// A configured serial is returned even when it isn't in the list, as XYZ shows; finding out
// whether it works is left to later steps. Without one, exactly one device must be listed and it
// must be ready. One ready device beside an offline one still counts as multiple, since the listed
// devices are counted, not the ready ones.
TEST(ChooseDevice, FromTheSettingOrTheOnlyReadyDevice) {
    struct Case {
        std::string configured;
        std::vector<AdbDevice> devices;
        std::string chosen;  // when it succeeds
        // Empty when the choice is expected to succeed; the loop below branches on this.
        std::string message;
    } cases[] = {
        {"ABC123", {}, "ABC123", ""},
        {"XYZ", {device("ABC123", "device")}, "XYZ", ""},
        {"", {}, "", no_devices},
        {"", {device("ABC123", "device")}, "ABC123", ""},
        {"", {device("ABC123", "offline")}, "", usb_offline},
        {"", {device("ABC123", "device"), device("192.168.1.20:5555", "offline")}, "", multiple},
        {"", {device("ABC123", "offline"), device("DEF456", "offline")}, "", multiple},
    };
    for (const auto& c : cases) {
        const auto result = choose_device(c.configured, c.devices);
        if (c.message.empty()) {
            // The streamed error is evaluated only if the assertion fails, so error() isn't called
            // on a result that holds a value.
            ASSERT_TRUE(result.has_value()) << result.error();
            EXPECT_EQ(*result, c.chosen);
        } else {
            // Has to end the test on a mismatch, because the next line reads the error.
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), c.message);
        }
    }
}

// The state in the list decides first. For a serial that isn't listed the form of the serial
// decides: host:port gets the network text, an "emulator-" prefix the emulator text, and the rest
// the USB text. A state without a sentence of its own, such as recovery, gets the same text as a
// missing USB device.
TEST(DeviceStateAdvice, OneSentencePerCase) {
    struct Case {
        std::string serial;
        std::vector<AdbDevice> devices;
        std::string advice;
    } cases[] = {
        {"192.168.1.20:5555", {device("192.168.1.20:5555", "offline")}, network_offline},
        {"ABC123", {device("ABC123", "offline")}, usb_offline},
        {"ABC123",
         {device("ABC123", "unauthorized")},
         "Device ABC123 is unauthorized. Unlock the phone and accept the USB debugging "
         "authorization prompt."},
        {"ABC123",
         {device("ABC123", "no permissions")},
         "No USB permissions for ABC123. Check your Linux Android udev rules and reconnect the "
         "data cable."},
        {"192.168.1.20:5555", {}, network_missing},
        {"emulator-5556",
         {},
         "Emulator emulator-5556 is unavailable. Start the emulator with ADB enabled, then check "
         "again."},
        {"ABC123",
         {},
         "USB device ABC123 is not connected or not authorized. Check the data cable, enable USB "
         "debugging, and accept "
         "the authorization prompt on the phone."},
        {"ABC123",
         {device("ABC123", "recovery")},
         "USB device ABC123 is not connected or not authorized. Check the data cable, enable USB "
         "debugging, and accept "
         "the authorization prompt on the phone."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(device_state_advice(c.serial, c.devices), c.advice) << c.serial;
}

// The four scripted answers serve the four discover_devices calls below in order: two devices,
// none, a failure on stderr and a failure on stdout.
TEST_F(DevicesTest, DiscoveryListsWithoutASerialAndLogsTheSummary) {
    test::FakeAdbScenario scenario;
    scenario.add_rule(
        {"devices", "-l"},
        {{"sequence", Value::array({{{"stdout", listing({"ABC123 device usb:1-1 model:P",
                                                         "192.168.1.20:5555 offline"})}},
                                    {{"stdout", listing({})}},
                                    {{"stderr", "cannot connect to daemon\n"}, {"exit", 1}},
                                    {{"stdout", "daemon not running\n"}, {"exit", 1}}})}});
    // Must exist before the first discovery, or the summary line would be logged without being
    // captured.
    common::LogCapture capture;
    const auto two = discover_devices();
    ASSERT_TRUE(two.has_value());
    EXPECT_EQ(two->size(), 2u);
    EXPECT_TRUE(capture.contains(
        LogLevel::info, log_target,
        "ADB discovery: 2 transport(s): ABC123 (usb, device), 192.168.1.20:5555 (tcp, offline)"));
    const auto none = discover_devices();
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
    // The summary of an empty list is an empty string, so the line ends in a colon and a blank.
    EXPECT_EQ(capture.lines_of(log_target).back().message, "ADB discovery: 0 transport(s): ");

    const auto failed = discover_devices();
    ASSERT_FALSE(failed.has_value());
    // The reason is taken from stderr with its line break trimmed.
    EXPECT_EQ(failed.error(), "Could not list ADB devices: cannot connect to daemon");
    EXPECT_TRUE(capture.contains(
        LogLevel::warn, log_target,
        "ADB discovery failed: Could not list ADB devices: cannot connect to daemon"));
    // Here stderr is empty, so the text on stdout serves as the reason.
    EXPECT_EQ(discover_devices().error(), "Could not list ADB devices: daemon not running");
    // Listing concerns all devices, so the command must not carry -s and a serial.
    for (const auto& call : scenario.calls())
        EXPECT_EQ(call.argv, (Argv{"devices", "-l"}));
    EXPECT_EQ(current_input_epoch(), 0u);  // listing is not an input
}

TEST_F(DevicesTest, ASlowListingTimesOut) {
    test::FakeAdbScenario scenario;
    // 8000 ms outlasts the limit of 5.0 s that the message names; a delay below the limit would
    // let the command finish.
    scenario.add_rule({"devices", "-l"}, {{"delay_ms", 8000}});
    const auto result = discover_devices();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Could not list ADB devices: Command timed out after 5.0s");
}

// One sequence feeds seven listings to three resolve_device calls and then four default_device
// calls. Adding, removing or moving a call shifts the answer of those after it.
TEST_F(DevicesTest, ResolveAndDefaultDevice) {
    test::FakeAdbScenario scenario;
    scenario.add_rule(
        {"devices", "-l"},
        {{"sequence", Value::array({{{"stdout", listing({"ABC123 offline"})}},
                                    {{"stdout", listing({"ABC123 device"})}},
                                    {{"stderr", "boom"}, {"exit", 1}},
                                    {{"stdout", listing({"ABC123 device"})}},
                                    {{"stderr", "boom"}, {"exit", 1}},
                                    {{"stdout", listing({})}},
                                    {{"stdout", listing({"ABC123 device", "DEF456 device"})}}})}});
    // The setting is trimmed, then the device must be ready in the listing. The same call fails
    // while ABC123 is offline and succeeds on the next answer, so the listing is read anew each
    // time.
    EXPECT_EQ(resolve_device("  ABC123 ").error(), usb_offline);
    EXPECT_EQ(resolve_device("  ABC123 ").value(), "ABC123");
    EXPECT_EQ(resolve_device("ABC123").error(), "Could not list ADB devices: boom");
    EXPECT_EQ(default_device(), "ABC123");
    // Starts after the calls that may log, so that it sees just the three below. They meet a
    // failed listing, an empty one and one with two ready devices; each gives no default and must
    // stay silent, unlike discover_devices, which warns when a listing fails.
    common::LogCapture capture;
    EXPECT_EQ(default_device(), std::nullopt);
    EXPECT_EQ(default_device(), std::nullopt);
    EXPECT_EQ(default_device(), std::nullopt);
    EXPECT_TRUE(capture.lines_of(log_target).empty());
}

// A serial starting with '-' is refused before a command runs. A ready device needs one listing,
// and a reconnect request changes that for a network device only. An offline USB device gets
// advice without a connect attempt. A network device that is offline or missing is connected and
// listed again; a reconnect puts a disconnect before that.
TEST_F(DevicesTest, ConnectDeviceRunsOnlyWhatTheCaseNeeds) {
    // These three serve both as the patterns of the fake adb rules and as the expected command
    // lines.
    const Argv list = {"devices", "-l"};
    const Argv connect = {"connect", "192.168.1.20:5555"};
    const Argv disconnect = {"disconnect", "192.168.1.20:5555"};
    const std::string net = "192.168.1.20:5555";
    struct Case {
        const char* name;
        std::string serial;
        bool reconnect;
        std::vector<std::string> listings;  // answers of "devices -l" in order; "!fail" fails
        // What "adb connect" prints and returns. It is an empty object in the rows that must not
        // get as far as connecting.
        Value connect_answer;
        // The exact JSON text. After a connect attempt it carries output, with stdout and stderr
        // joined by a line break, unless the second listing fails. The raw strings use the
        // delimiter j because text such as (usb)" would end a plain one.
        std::string reply;
        // The full run in order, so a missing, extra or swapped command fails the row.
        std::vector<Argv> commands;
    } cases[] = {
        {"a refused serial",
         "-x",
         false,
         {},
         Value::object(),
         R"j({"connected":false,"error":"Invalid ADB device serial: \"-x\" starts with '-'","ok":false})j",
         {}},
        {"a failed listing",
         "ABC123",
         false,
         {"!fail"},
         Value::object(),
         R"j({"connected":false,"error":"Could not list ADB devices: boom","ok":false})j",
         {list}},
        {"a failed choice",
         "",
         false,
         {listing({})},
         Value::object(),
         R"j({"connected":false,"error":")j" + no_devices + R"j(","ok":false})j",
         {list}},
        {"a ready USB device, reconnect asked",
         "ABC123",
         true,
         {listing({"ABC123 device usb:1-1"})},
         Value::object(),
         R"j({"already_connected":true,"connected":true,"device":"ABC123","error":null,"message":"Connected to ABC123 (usb)","ok":true,"transport":"usb"})j",
         {list}},
        {"an offline USB device",
         "ABC123",
         false,
         {listing({"ABC123 offline"})},
         Value::object(),
         R"j({"already_connected":false,"connected":false,"device":"ABC123","error":")j" +
             usb_offline + R"j(","message":null,"ok":false,"transport":"usb"})j",
         {list}},
        {"a ready network device",
         net,
         false,
         {listing({net + " device"})},
         Value::object(),
         R"j({"already_connected":true,"connected":true,"device":"192.168.1.20:5555","error":null,"message":"Connected to 192.168.1.20:5555 (tcp)","ok":true,"transport":"tcp"})j",
         {list}},
        {"a reconnect",
         net,
         true,
         {listing({net + " device"}), listing({net + " device"})},
         Value{{"stdout", "connected to 192.168.1.20:5555\n"}},
         R"j({"connected":true,"device":"192.168.1.20:5555","message":"Reconnected to 192.168.1.20:5555","ok":true,"output":"connected to 192.168.1.20:5555","transport":"tcp"})j",
         {list, disconnect, connect, list}},
        {"an offline network device that comes back",
         net,
         false,
         {listing({net + " offline"}), listing({net + " device"})},
         Value{{"stdout", "connected to 192.168.1.20:5555"}},
         R"j({"connected":true,"device":"192.168.1.20:5555","message":"Connected to 192.168.1.20:5555","ok":true,"output":"connected to 192.168.1.20:5555","transport":"tcp"})j",
         {list, connect, list}},
        {"still missing after connect",
         net,
         false,
         {listing({}), listing({})},
         Value{{"stdout", "failed to connect to 192.168.1.20:5555"},
               {"stderr", "error: timeout"},
               {"exit", 1}},
         R"j({"connected":false,"device":"192.168.1.20:5555","error":")j" + network_missing +
             R"j(","ok":false,"output":"failed to connect to 192.168.1.20:5555\nerror: timeout","transport":"tcp"})j",
         {list, connect, list}},
        {"a failing second listing",
         net,
         false,
         {listing({}), "!fail"},
         Value{{"stdout", "x"}},
         R"j({"connected":false,"device":"192.168.1.20:5555","error":"Could not list ADB devices: boom","ok":false,"transport":"tcp"})j",
         {list, connect, list}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Created per row, so the calls compared at the end belong to this row alone.
        test::FakeAdbScenario scenario;
        Value answers = Value::array();
        for (const auto& text : c.listings) {
            // Turns the marker into a command that exits with 1 and "boom" on stderr; other text
            // becomes the output of a successful listing.
            answers.push_back(text == "!fail" ? Value{{"stderr", "boom"}, {"exit", 1}}
                                              : Value{{"stdout", text}});
        }
        // The refused serial has no listings, so no rule is added for a command that must not run.
        if (!answers.empty())
            scenario.add_rule(list, {{"sequence", answers}});
        scenario.add_rule(connect, c.connect_answer);
        // Both rules are present in each row, even where connecting is wrong; the comparison of
        // commands below is what catches a needless call.
        scenario.add_rule(disconnect, {{"stdout", "disconnected"}});
        // Has to come before the calls are read, as it is what runs the commands. Comparing the
        // dumped text also pins which keys are null and which are absent.
        EXPECT_EQ(connect_device(c.serial, c.reconnect).dump(), c.reply);
        EXPECT_EQ(argvs(scenario), c.commands);
    }
}

}  // namespace
}  // namespace corvane::adb
