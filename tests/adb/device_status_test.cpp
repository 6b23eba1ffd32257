/*
 * Runs device_status against a scripted adb and compares the JSON it returns. A scenario answers
 * "devices -l" with a listing and "wm size" with a screen or an error, and the status joins both
 * with the last recorded capture. The cases cover the choice of device, a listing that fails, and
 * when the capture key appears. Capture records come from a slot owned by the fixture, except in
 * the last test, which goes through the process-wide one.
 */
#include "adb/device_status.hpp"

#include <gtest/gtest.h>

#include "adb/device_list.hpp"
#include "adb/input_coordinator.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/poison.hpp"

namespace corvane::adb {
namespace {

using json::Value;
using Argv = std::vector<std::string>;

// Expected when more than one device is listed and the setting is empty.
const std::string multiple =
    "Multiple ADB devices found. Set ADB Device to the USB serial or IP:port of the device you "
    "want to use.";
// The parsed form of the "Physical size: 1080x2400" answer in serve_screens; the two must change
// together.
const Value screen = {{"height", 2400}, {"ok", true}, {"width", 1080}};
// Expected when "wm size" exits with an error, as it does here for a serial other than ABC123.
const Value no_screen = {{"error", "Screen info unavailable"}, {"ok", false}};

// Adds the header line before the rows and the blank line after them, so the parser also has to
// skip lines that are no device.
std::string listing(const std::vector<std::string>& rows) {
    std::string text = "List of devices attached\n";
    for (const auto& row : rows)
        text += row + "\n";
    return text + "\n";
}

// The devices key as the listing's own records give it.
Value devices_of(const std::string& text) {
    // Starts as an array so that a listing without devices compares as an empty array.
    Value devices = Value::array();
    for (const auto& device : parse_device_list(text))
        devices.push_back(to_json(device));
    return devices;
}

// ABC123 and the default device show a screen; any other serial's "wm size" fails.
void serve_screens(test::FakeAdbScenario& scenario) {
    // Answers the call without -s, which is what an empty setting leads to. That is why a status
    // with no selected device can still show a screen.
    scenario.add_rule({"shell", "wm", "size"}, {{"stdout", "Physical size: 1080x2400\n"}});
    scenario.add_rule({"-s", "ABC123", "shell", "wm", "size"},
                      {{"stdout", "Physical size: 1080x2400\n"}});
    // The pattern also fits ABC123, and the expected results need the specific rule above to win
    // for that serial.
    scenario.add_rule({"-s", "*", "shell", "wm", "size"},
                      {{"stderr", "error: device not found"}, {"exit", 1}});
}

// GoogleTest builds a new fixture for each test, so the slot starts empty each time. The input
// coordinator is shared by the process and has to be reset by hand.
struct DeviceStatusTest : ::testing::Test {
    void SetUp() override { testing::reset_input_coordinator(); }

    CaptureStatusSlot captures;
};

// A device is selected by the setting, or without one when a single ready device is listed;
// otherwise selected_device is null, transport is "auto" and device_state is "missing". A
// configured serial stays selected even if it is unauthorized or not listed at all.
// connected_devices holds ready serials only, while devices repeats the full listing. An offline
// device that is the only one listed isn't selected, yet the message names it.
TEST_F(DeviceStatusTest, DescribesTheConfiguredDeviceWithExactKeys) {
    // Each text is used twice in a row of the table, as the answer of the fake adb and as the
    // source of the expected devices key, so the two can't drift apart.
    const std::string two_ready = listing({"ABC123 device usb:1-1 model:Pixel_7", "DEF456 device"});
    const std::string abc_ready = listing({"ABC123 device usb:1-1 model:Pixel_7"});
    const std::string abc_unauthorized = listing({"ABC123 unauthorized usb:1-1"});
    const std::string one_offline = listing({"DEF456 offline"});
    const struct {
        std::string name;
        // The setting as the user typed it; " ABC123 " must come back trimmed in
        // configured_device.
        std::string configured;
        std::string listing;
        Value status;
    } cases[] = {
        {"two ready, none configured",
         "",
         two_ready,
         {{"ok", true},
          {"connected", false},
          {"configured_device", ""},
          {"connected_devices", {"ABC123", "DEF456"}},
          {"devices", devices_of(two_ready)},
          {"selected_device", nullptr},
          {"transport", "auto"},
          {"device_state", "missing"},
          {"message", multiple},
          {"screen", screen}}},
        {"configured and ready",
         "ABC123",
         abc_ready,
         {{"ok", true},
          {"connected", true},
          {"configured_device", "ABC123"},
          {"connected_devices", {"ABC123"}},
          {"devices", devices_of(abc_ready)},
          {"selected_device", "ABC123"},
          {"transport", "usb"},
          {"device_state", "device"},
          {"message", "Connected to ABC123 (usb)"},
          {"screen", screen}}},
        {"the only device chosen without a setting",
         "",
         abc_ready,
         {{"ok", true},
          {"connected", true},
          {"configured_device", ""},
          {"connected_devices", {"ABC123"}},
          {"devices", devices_of(abc_ready)},
          {"selected_device", "ABC123"},
          {"transport", "usb"},
          {"device_state", "device"},
          {"message", "Connected to ABC123 (usb)"},
          {"screen", screen}}},
        {"configured and unauthorized",
         "ABC123",
         abc_unauthorized,
         {{"ok", true},
          {"connected", false},
          {"configured_device", "ABC123"},
          {"connected_devices", Value::array()},
          {"devices", devices_of(abc_unauthorized)},
          {"selected_device", "ABC123"},
          {"transport", "usb"},
          {"device_state", "unauthorized"},
          {"message",
           "Device ABC123 is unauthorized. Unlock the phone and accept the USB debugging "
           "authorization prompt."},
          {"screen", screen}}},
        {"network serial not listed",
         "192.168.1.5:5555",
         abc_ready,
         {{"ok", true},
          {"connected", false},
          {"configured_device", "192.168.1.5:5555"},
          {"connected_devices", {"ABC123"}},
          {"devices", devices_of(abc_ready)},
          {"selected_device", "192.168.1.5:5555"},
          {"transport", "tcp"},
          {"device_state", "missing"},
          {"message",
           "Network device 192.168.1.5:5555 is unavailable. Check its address, network "
           "connection, and ADB debugging settings."},
          {"screen", no_screen}}},
        {"the only device offline, none configured",
         "",
         one_offline,
         {{"ok", true},
          {"connected", false},
          {"configured_device", ""},
          {"connected_devices", Value::array()},
          {"devices", devices_of(one_offline)},
          {"selected_device", nullptr},
          {"transport", "auto"},
          {"device_state", "missing"},
          {"message",
           "Device DEF456 is offline. Reconnect its data cable or restart the device, then "
           "check ADB again."},
          {"screen", screen}}},
        {"blanks around the setting",
         " ABC123 ",
         abc_ready,
         {{"ok", true},
          {"connected", true},
          {"configured_device", "ABC123"},
          {"connected_devices", {"ABC123"}},
          {"devices", devices_of(abc_ready)},
          {"selected_device", "ABC123"},
          {"transport", "usb"},
          {"device_state", "device"},
          {"message", "Connected to ABC123 (usb)"},
          {"screen", screen}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new scenario per row keeps the listing of one row from answering the next.
        test::FakeAdbScenario row;
        row.add_rule({"devices", "-l"}, {{"stdout", c.listing}});
        serve_screens(row);
        // Compares the whole object, so an extra key fails as well. With nothing recorded in the
        // slot, no capture key may appear.
        EXPECT_EQ(device_status(c.configured, captures), c.status);
    }
}

// When the listing fails, ok is false and an error key takes the place of message,
// selected_device, transport and device_state. The screen is still asked for, and both lists are
// present but empty.
TEST_F(DeviceStatusTest, AFailedListingStillCarriesTheScreenAndTheCapture) {
    test::FakeAdbScenario scenario;
    scenario.add_rule({"devices", "-l"}, {{"stderr", "cannot connect to daemon"}, {"exit", 1}});
    serve_screens(scenario);
    const Value capture = {{"error", "Screen capture returned no complete PNG (...)"},
                           {"ok", false}};
    // Recorded under the same serial as the setting, as otherwise the capture would be left out.
    captures.record("ABC123", capture, std::nullopt);
    EXPECT_EQ(device_status("ABC123", captures),
              (Value{{"ok", false},
                     {"connected", false},
                     {"configured_device", "ABC123"},
                     {"connected_devices", Value::array()},
                     {"devices", Value::array()},
                     {"error", "Could not list ADB devices: cannot connect to daemon"},
                     {"screen", screen},
                     {"capture", capture}}));
}

TEST_F(DeviceStatusTest, TheCaptureKeyIsThereOnlyForExactlyTheConfiguredDevice) {
    test::FakeAdbScenario scenario;
    scenario.add_rule({"devices", "-l"}, {{"stdout", listing({"ABC123 device"})}});
    serve_screens(scenario);
    const Value raw = {
        {"bytes", 24}, {"height", 2}, {"method", "exec-out-gzip"}, {"ok", true}, {"width", 3}};

    EXPECT_FALSE(device_status("ABC123", captures).contains("capture"));  // nothing recorded

    captures.record("ABC123", raw, std::nullopt);
    // The setting is trimmed before it is compared with the recorded serial.
    EXPECT_EQ(device_status(" ABC123 ", captures)["capture"], raw);
    // The empty setting doesn't match, although ABC123 is the only ready device and would be the
    // one selected. The comparison is with the setting, not with the choice.
    EXPECT_FALSE(device_status("", captures).contains("capture"));
    // A serial that merely starts with the recorded one is no match.
    EXPECT_FALSE(device_status("ABC1234", captures).contains("capture"));

    // The slot holds one record, so this one replaces that of ABC123.
    captures.record("DEF456", raw, std::nullopt);
    EXPECT_FALSE(device_status("ABC123", captures).contains("capture"));

    // An empty serial is a key like the others: it matches the empty setting exactly.
    captures.record("", raw, std::nullopt);
    EXPECT_EQ(device_status("", captures)["capture"], raw);

    // Records ABC123 again first, so that the missing key below can only come from the poisoned
    // mutex and not from a different serial.
    captures.record("ABC123", raw, std::nullopt);
    test::poison(captures.mutex());
    const Value poisoned = device_status("ABC123", captures);
    EXPECT_FALSE(poisoned.contains("capture"));
    // A poisoned slot costs the status its capture key and nothing more; the device is still
    // reported as connected.
    EXPECT_EQ(poisoned["connected"], true);
}

// The form with one argument takes no slot. It reads what record_capture_status stored for the
// process, so the fixture's own slot plays no part here.
TEST_F(DeviceStatusTest, TheProcessFormReadsTheProcessCaptureStatus) {
    test::FakeAdbScenario scenario;
    scenario.add_rule({"devices", "-l"}, {{"stdout", listing({"ABC123 device"})}});
    serve_screens(scenario);
    const Value raw = {
        {"bytes", 24}, {"height", 2}, {"method", "exec-out-gzip"}, {"ok", true}, {"width", 3}};
    record_capture_status("ABC123", raw, std::nullopt);
    EXPECT_EQ(device_status("ABC123")["capture"], raw);
}

}  // namespace
}  // namespace corvane::adb
