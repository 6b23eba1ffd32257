/*
 * Tests what is read from a device one command at a time: screen size, density, uptime, properties
 * and the combined DeviceFacts. A common rule runs through the tests: a command that exits with an
 * error counts as unread, whatever it printed. detect_emulator collects four facts in a fixed
 * order, each of which may be missing without harming the others, and probe_device_facts hands the
 * result to a callback. FactsDevice supplies a device on which everything reads, so that a row
 * needs to change just one answer.
 */
#include "adb/device_facts.hpp"

#include <gtest/gtest.h>

#include "adb_fixtures.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"

namespace corvane::adb {
namespace {

using Argv = std::vector<std::string>;
using adb::testing::adb_fixture;

TEST(ScreenInfo, RepliesWithTheSizeOrTheUnavailableText) {
    test::FakeAdbScenario scenario;
    scenario.add_rule({"-s", "ABC123", "shell", "wm", "size"},
                      {{"stdout", "Physical size: 1080x2400\n"}});
    // The blanks around the x make the size unreadable.
    scenario.add_rule({"-s", "BAD", "shell", "wm", "size"},
                      {{"stdout", "Physical size: 1080 x 2400\n"}});
    // The text is good, so the exit code alone makes this one unavailable.
    scenario.add_rule({"-s", "GONE", "shell", "wm", "size"},
                      {{"stdout", "Physical size: 1080x2400\n"}, {"exit", 1}});
    EXPECT_EQ(screen_info("ABC123"),
              (json::Value{{"height", 2400}, {"ok", true}, {"width", 1080}}));
    const json::Value unavailable = {{"error", "Screen info unavailable"}, {"ok", false}};
    EXPECT_EQ(screen_info("BAD"), unavailable);
    EXPECT_EQ(screen_info("GONE"), unavailable);
    // A serial that begins with a dash gets the same reply; no rule here would answer for it.
    EXPECT_EQ(screen_info("-bad"), unavailable);
}

TEST(DeviceFacts, DensityAndUptimeAreAbsentWhenTheCommandFails) {
    test::FakeAdbScenario scenario;
    scenario.add_rule({"shell", "wm", "density"}, {{"stdout", "Physical density: 440\n"}});
    scenario.add_rule({"shell", "cat", "/proc/uptime"}, {{"stdout", "12345.67 98765.43\n"}});
    // The ** stands for the rest of the command line, so one rule fails both reads although its
    // output holds usable numbers.
    scenario.add_rule({"-s", "GONE", "**"},
                      {{"stdout", "Physical density: 440\n12345.67 1\n"}, {"exit", 1}});
    // The density is returned as a factor of 160 dpi: 440 / 160 = 2.75.
    EXPECT_EQ(screen_density(""), 2.75);
    // /proc/uptime holds two numbers, and the first is the uptime.
    EXPECT_EQ(device_uptime(""), 12345.67);
    EXPECT_EQ(screen_density("GONE"), std::nullopt);
    EXPECT_EQ(device_uptime("GONE"), std::nullopt);
}

TEST(ReadDeviceProp, QuotesTheNameAndCutsTheValueAt128Characters) {
    test::FakeAdbScenario scenario;
    std::string long_value;
    // The letter takes two bytes in UTF-8, so a cut by bytes would keep 64 letters instead of the
    // 128 expected below.
    for (int i = 0; i < 200; ++i)
        long_value += "\u00e9";
    scenario.add_rule({"-s", "ABC123", "shell", "getprop", "ro.product.model"},
                      {{"stdout", long_value + "\n"}});
    // A property that prints just a line end is reported as absent and not as an empty text.
    scenario.add_rule({"-s", "ABC123", "shell", "getprop", "ro.build.version.release"},
                      {{"stdout", "\n"}});
    // The value can be read only if the name arrives in quotes; unquoted, the device's shell would
    // treat reboot as a second command.
    scenario.add_rule({"-s", "ABC123", "shell", "getprop", "'x; reboot'"}, {{"stdout", "1"}});
    scenario.add_rule({"-s", "ABC123", "shell", "getprop", "ro.failing"},
                      {{"stdout", "1"}, {"exit", 1}});

    std::string first_128;
    for (int i = 0; i < 128; ++i)
        first_128 += "\u00e9";
    const DeviceInfo info = device_info("ABC123");
    EXPECT_EQ(info.model, first_128);
    EXPECT_EQ(info.android_release, std::nullopt);
    EXPECT_EQ(read_device_prop("ABC123", "x; reboot"), "1");
    EXPECT_EQ(read_device_prop("ABC123", "ro.failing"), std::nullopt);

    const auto calls = scenario.calls();
    // Two calls come from device_info, model before release, and two from the direct reads.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].argv, (Argv{"-s", "ABC123", "shell", "getprop", "ro.product.model"}));
    EXPECT_EQ(calls[1].argv,
              (Argv{"-s", "ABC123", "shell", "getprop", "ro.build.version.release"}));
    EXPECT_EQ(calls[2].argv, (Argv{"-s", "ABC123", "shell", "getprop", "'x; reboot'"}));
}

TEST(ReadDeviceProp, GivesUpAfterTwoSeconds) {
    test::FakeAdbScenario scenario;
    // The answer comes 600 ms after the two-second limit, enough to keep a slow machine from
    // blurring the result.
    scenario.add_rule({"shell", "getprop", "ro.product.model"},
                      {{"stdout", "Pixel 7"}, {"delay_ms", 2600}});
    EXPECT_EQ(read_device_prop("", "ro.product.model"), std::nullopt);
}

// An empty serial is left to adb and labelled "auto", and an address with a port is "tcp". The
// emulator label needs the dash: "emulator" alone falls through to "usb".
TEST(TransportLabel, NamesHowTheSerialIsReached) {
    const struct {
        std::string serial;
        std::string label;
    } cases[] = {
        {"", "auto"},
        {"192.168.1.5:5555", "tcp"},
        {"[fe80::1]:5555", "tcp"},
        {"emulator-5554", "emulator"},
        {"emulator-", "emulator"},
        {"emulator", "usb"},
        {"ABC123", "usb"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(transport_label(c.serial), c.label) << c.serial;
}

// A fact set, written in the order of the record (aggregate designators would leave members out).
DeviceFacts facts(std::string kind, std::optional<DeviceScreen> screen,
                  std::optional<std::uint32_t> density, std::optional<std::string> game_version) {
    DeviceFacts out;
    out.kind = std::move(kind);
    out.screen = screen;
    out.density = density;
    out.game_version = std::move(game_version);
    return out;
}

const DeviceScreen full_hd{1080, 2400};

// One device whose every fact reads; rows change the property dump or fail one command.
struct FactsDevice {
    test::FakeAdbScenario scenario;

    // The serial's "-s" pair, or nothing for adb's default device.
    static Argv with_serial(std::string_view serial, Argv rest) {
        Argv argv;
        if (!serial.empty())
            argv = {"-s", std::string(serial)};
        argv.insert(argv.end(), rest.begin(), rest.end());
        return argv;
    }

    void serve(std::string_view serial, Argv command, nlohmann::json answer) {
        scenario.add_rule(with_serial(serial, std::move(command)), std::move(answer));
    }

    // Adds the four commands that detect_emulator runs. Rules are tried in the order they were
    // added, so a test that wants one answer changed must add its own rule before calling this.
    void serve_all(std::string_view serial, const nlohmann::json& getprop) {
        serve(serial, {"shell", "getprop"}, getprop);
        serve(serial, {"shell", "wm", "size"}, {{"stdout", "Physical size: 1080x2400\n"}});
        serve(serial, {"shell", "dumpsys", "package", "com.example.game"},
              {{"stdout", adb_fixture("dumpsys_package_versions.txt")}});
        serve(serial, {"shell", "wm", "density"}, {{"stdout", "Physical density: 440\n"}});
    }
};

// Markers in the property dump come first, in any letter case, and the serial decides when none is
// found. With both MEmu and MuMu present the result is mumu although MEmu stands first in the
// text, so the order of the checks counts. An emulator serial with a phone's dump gives "other".
TEST(DetectEmulator, KindFromTheLowercasedDumpThenTheSerial) {
    // Carries a brand on purpose: if the output of a failed dump were read, these rows would not
    // fall back to the serial.
    const nlohmann::json failed = {{"stdout", "[ro.product.brand]: [NetEase]"}, {"exit", 1}};
    const auto dump = [](const std::string& text) { return nlohmann::json{{"stdout", text}}; };
    const struct {
        std::string serial;
        nlohmann::json getprop;
        std::string kind;
    } cases[] = {
        {"ABC123", dump(adb_fixture("getprop_mumu.txt")), "mumu"},
        {"ABC123", dump("[ro.product.brand]: [BlueStacks]"), "bluestacks"},
        {"ABC123", dump("[ro.bst.version]: [5]"), "bluestacks"},
        {"ABC123", dump("[ro.product.brand]: [LDMNQ]"), "ldplayer"},
        {"ABC123", dump("[ro.product.manufacturer]: [Microvirt]"), "memu"},
        {"ABC123", dump("[ro.nox.version]: [7]"), "nox"},
        {"ABC123", dump("[ro.product.name]: [Redroid_x86]"), "redroid"},
        {"ABC123", dump("[a]: [MEmu]\n[b]: [MuMu]"), "mumu"},
        {"emulator-5554", dump(adb_fixture("getprop_qemu.txt")), "android_emulator"},
        {"ABC123", dump("[ro.boot.qemu]: [1]"), "android_emulator"},
        {"ABC123", dump(adb_fixture("getprop_phone.txt")), "usb_phone"},
        {"192.168.1.5:5555", dump(adb_fixture("getprop_phone.txt")), "network_device"},
        {"emulator-5554", dump(adb_fixture("getprop_phone.txt")), "other"},
        {"", dump(adb_fixture("getprop_phone.txt")), "other"},
        // A failed dump is no dump, whatever it printed.
        {"ABC123", failed, "usb_phone"},
        {"192.168.1.5:5555", failed, "network_device"},
        {"", failed, "other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial + " " + c.getprop.dump());
        FactsDevice device;
        device.serve_all(c.serial, c.getprop);
        EXPECT_EQ(detect_emulator(c.serial, "com.example.game").kind, c.kind);
    }
}

TEST(DetectEmulator, ReadsScreenDensityAndGameVersionInOrder) {
    FactsDevice device;
    device.serve_all("ABC123", {{"stdout", adb_fixture("getprop_phone.txt")}});
    const DeviceFacts found = detect_emulator("ABC123", "com.example.game");
    // The density here is the plain dpi value, 440, and not the factor that screen_density
    // returns.
    EXPECT_EQ(found, facts("usb_phone", full_hd, 440u, "27.1.3"));

    std::vector<Argv> argvs;
    for (const auto& call : device.scenario.calls())
        argvs.push_back(call.argv);
    EXPECT_EQ(argvs, (std::vector<Argv>{
                         {"-s", "ABC123", "shell", "getprop"},
                         {"-s", "ABC123", "shell", "wm", "size"},
                         {"-s", "ABC123", "shell", "dumpsys", "package", "com.example.game"},
                         {"-s", "ABC123", "shell", "wm", "density"},
                     }));
}

TEST(DetectEmulator, EachUnreadableFactIsAbsentAlone) {
    // The output would satisfy the size and version readers, so only the exit code can make those
    // facts absent.
    const nlohmann::json failing = {{"stdout", "Physical size: 1080x2400\nversionName=1.0"},
                                    {"exit", 1}};
    const struct {
        std::string name;
        Argv command;
        nlohmann::json answer;
        // A value that reads oddly is not always absent. A size of 0x-5 gives a screen of 0 by 0,
        // with the negative side raised to zero, and a density of 60.5 rounds up to 61. A density
        // of 20 is out of range and dropped, as is a version with a blank in it.
        DeviceFacts expected;
    } cases[] = {
        {"wm size fails",
         {"shell", "wm", "size"},
         failing,
         facts("usb_phone", std::nullopt, 440u, "27.1.3")},
        {"negative size",
         {"shell", "wm", "size"},
         {{"stdout", "Physical size: 0x-5"}},
         facts("usb_phone", DeviceScreen{0, 0}, 440u, "27.1.3")},
        {"wm density fails",
         {"shell", "wm", "density"},
         failing,
         facts("usb_phone", full_hd, std::nullopt, "27.1.3")},
        {"density out of range",
         {"shell", "wm", "density"},
         {{"stdout", "Physical density: 20"}},
         facts("usb_phone", full_hd, std::nullopt, "27.1.3")},
        {"odd density",
         {"shell", "wm", "density"},
         {{"stdout", "Physical density: 60.5"}},
         facts("usb_phone", full_hd, 61u, "27.1.3")},
        {"dumpsys fails",
         {"shell", "dumpsys", "package", "com.example.game"},
         failing,
         facts("usb_phone", full_hd, 440u, std::nullopt)},
        {"no valid version",
         {"shell", "dumpsys", "package", "com.example.game"},
         {{"stdout", "    versionName=1.0 beta\n    versionName=\n"}},
         facts("usb_phone", full_hd, 440u, std::nullopt)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FactsDevice device;
        device.serve("ABC123", c.command, c.answer);  // tried before the working rules
        // The empty property dump succeeds without a marker, so the kind in these rows comes from
        // the serial: usb_phone.
        device.serve_all("ABC123", {{"stdout", ""}});
        EXPECT_EQ(detect_emulator("ABC123", "com.example.game"), c.expected);
    }
}

TEST(DetectEmulator, ThePackageReachesTheDeviceShellAsOneWord) {
    FactsDevice device;
    // Version 2.0 is given for the quoted name alone; the general rules added next know just the
    // plain package name and version 27.1.3.
    device.serve("ABC123", {"shell", "dumpsys", "package", "'com.example.game; reboot'"},
                 {{"stdout", "versionName=2.0"}});
    device.serve_all("ABC123", {{"stdout", ""}});
    EXPECT_EQ(detect_emulator("ABC123", "com.example.game; reboot").game_version, "2.0");
}

TEST(ProbeDeviceFacts, HandsTheFactsToTheSinkOnce) {
    FactsDevice device;
    device.serve_all("ABC123", {{"stdout", adb_fixture("getprop_mumu.txt")}});
    std::vector<DeviceFacts> recorded;
    // The list is checked as soon as the call returns, so the callback has to run before that. It
    // also must run once, not once per fact.
    probe_device_facts("ABC123", "com.example.game",
                       [&recorded](const DeviceFacts& facts) { recorded.push_back(facts); });
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0], facts("mumu", full_hd, 440u, "27.1.3"));
}

TEST(ProbeDeviceFacts, AnUnreachableDeviceStillGivesTheKindOfItsSerial) {
    test::FakeAdbScenario scenario;
    // Every command for this serial fails, yet the callback is still called: the kind needs no
    // answer from the device, because the address in the serial is enough for network_device.
    scenario.add_rule({"-s", "192.168.1.5:5555", "**"},
                      {{"stderr", "error: device '192.168.1.5:5555' not found"}, {"exit", 1}});
    std::vector<DeviceFacts> recorded;
    probe_device_facts("192.168.1.5:5555", "com.example.game",
                       [&recorded](const DeviceFacts& facts) { recorded.push_back(facts); });
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0], facts("network_device", std::nullopt, std::nullopt, std::nullopt));
}

}  // namespace
}  // namespace corvane::adb
