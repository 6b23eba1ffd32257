/*
 * Checks wireless pairing from start to finish against a scripted adb, a settings database and the
 * log. The order it fixes is: check the arguments, run adb pair, store the device address, list
 * the devices, and connect and list again if the device is not ready. Each failure test stops this
 * chain at one step and checks that the later steps left no trace while the earlier ones stand.
 * Successful and failed pairings alike are followed by a search of the log for the code.
 */
#include "commands/pairing_commands.hpp"

#include <gtest/gtest.h>

#include "commands/device_fixture.hpp"
#include "db/settings.hpp"
#include "support/sqlite_faults.hpp"
#include "support/sqlite_file.hpp"

namespace corvane::commands {
namespace {

using testing::DeviceFixture;

constexpr const char* addresses_message =
    "Enter both the pairing IP:port and the device IP:port. Android displays these separately.";
constexpr const char* code_message = "The wireless debugging pairing code must contain six digits";
// The two addresses share a host but differ in port, so a mix-up of pairing and device address
// would show in the journal or in the stored value.
constexpr const char* pairing = "192.168.1.50:37123";
constexpr const char* device = "192.168.1.50:39847";
// Added to the stderr of many scripted runs to show that these lines neither count as a failure
// nor appear in a reply.
constexpr const char* notices =
    "* daemon not running; starting now at tcp:5037\n* daemon started successfully\n";

json::Value request(const std::string& pairing_address, const std::string& device_address,
                    const std::string& code) {
    return {{"pairingAddress", pairing_address},
            {"deviceAddress", device_address},
            {"pairingCode", code}};
}

// Builds the text of a device listing: a header, one line per row and a closing blank line. With
// no rows, just the header and the blank line remain.
std::string listing(const std::vector<std::string>& rows) {
    std::string text = "List of devices attached\n";
    for (const auto& row : rows)
        text += row + "\n";
    return text + "\n";
}

// An empty optional means that no device was ever stored. A failed read is not folded into that,
// as value() is called on the result first.
std::optional<json::Value> stored_device(DeviceFixture& fixture) {
    return db::get_setting(*fixture.db, "adb_device").value();
}

// Scripts a successful pairing for the one pairing address and the code 123456. Tests that go on
// to list or connect add their own rules for those calls.
void pairs(DeviceFixture& fixture) {
    fixture.adb.add_rule({"pair", pairing},
                         {{"stdin", "123456\n"},
                          {"stdout", "Successfully paired to 192.168.1.50:37123 [guid=adb-x]\n"},
                          {"stderr", notices}});
}

// The code goes to adb's standard input alone: no log line holds it (the replies are compared
// whole).
void expect_code_never_logged(const DeviceFixture& fixture) {
    // Searches for the literal 123456 at every log level, so a test relying on this must use that
    // code.
    for (const auto& line : fixture.log.lines())
        EXPECT_EQ(line.message.find("123456"), std::string::npos) << line.message;
}

TEST(PairWirelessDevice, RefusedRequestsRunAndStoreNothing) {
    // The row with code "12a" is wrong twice, its pairing address having no port, and expects the
    // address message: addresses are judged before the code. The full-width digit makes six
    // characters but eight bytes, so only ASCII digits count. Two literals are split after a \x
    // escape because the digits that follow would otherwise be read as part of it.
    const struct {
        std::string pairing, device, code;
        const char* message;
    } cases[] = {
        {"192.168.1.50", device, "123456", addresses_message},
        {pairing, "192.168.1.50", "123456", addresses_message},
        {"h:x", device, "123456", addresses_message},
        {pairing, "h:x", "123456", addresses_message},
        {pairing, device, "12345", code_message},
        {pairing, device, "1234567", code_message},
        {pairing, device, "12a456", code_message},
        {pairing, device,
         "\xEF\xBC\x91"
         "23456",
         code_message},  // a full-width digit one
        {"192.168.1.50", device, "12a", addresses_message},
        // Addresses of the host:port form that no later command would accept.
        {pairing, "-x:5555", "123456", addresses_message},
        {pairing,
         "192.168.\x01"
         "1.50:5555",
         "123456", addresses_message},
        {pairing, std::string(300, 'a') + ":5555", "123456", addresses_message},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device + " " + c.code);
        // A new fixture for each row, so that a call or stored value left by one row cannot be
        // blamed on another.
        DeviceFixture fixture;
        EXPECT_EQ(fixture.reply("pair_wireless_device", request(c.pairing, c.device, c.code)),
                  std::string("rejected: ") + c.message);
        EXPECT_TRUE(fixture.journal().empty());
        EXPECT_EQ(stored_device(fixture), std::nullopt);
    }
}

TEST(PairWirelessDevice, ArgumentsMustBeTexts) {
    DeviceFixture fixture;
    json::Value args = request(pairing, device, "123456");
    // A number with the right six digits is still refused; it is not turned into text.
    args["pairingCode"] = 123456;
    EXPECT_EQ(fixture.reply("pair_wireless_device", args),
              "rejected: invalid args `pairingCode` for command `pair_wireless_device`: invalid "
              "type: integer `123456`, expected a string");
    // The code is still a number here, yet the reply names deviceAddress, so that argument is
    // decoded before pairingCode.
    args.erase("deviceAddress");
    EXPECT_EQ(fixture.reply("pair_wireless_device", args),
              "rejected: invalid args `deviceAddress` for command `pair_wireless_device`: command "
              "pair_wireless_device missing required key deviceAddress");
    EXPECT_TRUE(fixture.journal().empty());
}

TEST(PairWirelessDevice, PairsStoresTheTrimmedDeviceAndConnects) {
    DeviceFixture fixture;
    pairs(fixture);
    // The listings answer in turn: the first is empty, which makes a connection necessary, and the
    // second shows the device as ready. The success is thus confirmed by a new listing after adb
    // connect.
    fixture.adb.add_rule(
        {"devices", "-l"},
        {{"sequence", json::Value::array({{{"stdout", listing({})}, {"stderr", notices}},
                                          {{"stdout", listing({std::string(device) + " device"})},
                                           {"stderr", notices}}})}});
    fixture.adb.add_rule({"connect", device},
                         {{"stdout", "connected to 192.168.1.50:39847\n"}, {"stderr", notices}});
    EXPECT_EQ(
        fixture.reply("pair_wireless_device",
                      request(" 192.168.1.50:37123 ", " 192.168.1.50:39847 ", " 123456 ")),
        R"({"configured_device":"192.168.1.50:39847","connected":true,"error":null,"ok":true,"paired":true})");
    // Must stop the test on a mismatch, as the next check indexes the first call. The spaces
    // around the addresses in the request are gone from these calls.
    ASSERT_EQ(fixture.journal(),
              (std::vector<std::string>{"pair 192.168.1.50:37123", "devices -l",
                                        "connect 192.168.1.50:39847", "devices -l"}));
    // The code is trimmed too and ends in a newline; the journal entry for the same call shows
    // that it is not among the arguments.
    EXPECT_EQ(fixture.adb.calls()[0].input, "123456\n");
    EXPECT_EQ(stored_device(fixture), json::Value(device));
    expect_code_never_logged(fixture);
}

// The first listing already has the device in state "device", so connect is skipped and the reply
// still says connected. No rule for connect exists here.
TEST(PairWirelessDevice, AReadyDeviceIsNotConnectedAgain) {
    DeviceFixture fixture;
    pairs(fixture);
    fixture.adb.add_rule({"devices", "-l"},
                         {{"stdout", listing({std::string(device) + " device"})}});
    EXPECT_EQ(
        fixture.reply("pair_wireless_device", request(pairing, device, "123456")),
        R"({"configured_device":"192.168.1.50:39847","connected":true,"error":null,"ok":true,"paired":true})");
    EXPECT_EQ(fixture.journal(),
              (std::vector<std::string>{"pair 192.168.1.50:37123", "devices -l"}));
    expect_code_never_logged(fixture);
}

TEST(PairWirelessDevice, AFailedPairingIsTheLinksReplyAndTouchesNothing) {
    DeviceFixture fixture;
    // A device stored beforehand makes the last check meaningful: a failed pairing must leave
    // ABC123 in place.
    fixture.set("adb_device", "ABC123");
    // The scripted adb echoes the code on stdout, which the reply passes on as output. The
    // expected text has [redacted] in its place and holds none of the stderr notices.
    fixture.adb.add_rule(
        {"pair", pairing},
        {{"stdout",
          "Enter pairing code: 123456\nFailed: Wrong password or connection was dropped."},
         {"stderr", notices},
         {"exit", 1}});
    const std::string reply =
        fixture.reply("pair_wireless_device", request(pairing, device, "123456"));
    EXPECT_EQ(
        reply,
        R"({"error":"Pairing failed. Verify the pairing address and generate a new six-digit code on Android.","ok":false,"output":"Enter pairing code: [redacted]\nFailed: Wrong password or connection was dropped.","paired":false})");
    EXPECT_EQ(fixture.journal(), (std::vector<std::string>{"pair 192.168.1.50:37123"}));
    EXPECT_EQ(stored_device(fixture), json::Value("ABC123"));
    expect_code_never_logged(fixture);
}

// The address is stored before the connection is tried and is not taken back when that fails. The
// reply therefore has paired true but connected false, and ok follows the connection.
TEST(PairWirelessDevice, AFailedConnectionKeepsTheStoredDevice) {
    DeviceFixture fixture;
    pairs(fixture);
    fixture.adb.add_rule({"devices", "-l"}, {{"stdout", listing({})}});
    fixture.adb.add_rule({"connect", device},
                         {{"stdout", "failed to connect to 192.168.1.50:39847"}, {"exit", 1}});
    EXPECT_EQ(
        fixture.reply("pair_wireless_device", request(pairing, device, "123456")),
        R"({"configured_device":"192.168.1.50:39847","connected":false,"error":"Pairing succeeded; connection failed. Network device 192.168.1.50:39847 is unavailable. Check its address, network connection, and ADB debugging settings.","ok":false,"paired":true})");
    EXPECT_EQ(stored_device(fixture), json::Value(device));
    expect_code_never_logged(fixture);
}

TEST(PairWirelessDevice, AFailedStoreRejectsAfterPairingAndConnectsNothing) {
    DeviceFixture fixture;
    pairs(fixture);
    // Opens the fixture's database file through a handle of its own; the trigger lives in the
    // file, so it also applies to writes made by the command.
    test::SqliteFile file(fixture.store.file);
    test::install_failing_trigger(file.handle(), test::SqlWrite::insert, "settings",
                                  "settings are read-only");
    EXPECT_EQ(fixture.reply("pair_wireless_device", request(pairing, device, "123456")),
              "rejected: settings are read-only");
    // No listing or connect follows the pairing, which places the store between them. A failed
    // store gives a rejection, unlike a failed pairing or connection, which gives a reply.
    EXPECT_EQ(fixture.journal(), (std::vector<std::string>{"pair 192.168.1.50:37123"}));
    expect_code_never_logged(fixture);
}

TEST(PairWirelessDevice, AnAdbWithoutPairStoresAndConnectsNothing) {
    DeviceFixture fixture;
    fixture.adb.add_rule(
        {"pair", pairing},
        {{"stderr", std::string(notices) + "adb: unknown command pair\n"}, {"exit", 1}});
    fixture.adb.add_rule({"version"},
                         {{"stdout",
                           "Android Debug Bridge version 1.0.41\nVersion 29.0.6-debian\nInstalled "
                           "as /usr/lib/android-sdk/platform-tools/adb\n"}});
    EXPECT_EQ(
        fixture.reply("pair_wireless_device", request(pairing, device, "123456")),
        json::Value({{"error", "The adb program " + test::FakeAdbScenario::program().string() +
                                   " (version 29.0.6-debian) cannot pair over Wi-Fi: it "
                                   "has no pair command. Wireless pairing needs adb from "
                                   "Android platform-tools 30 or later."},
                     {"ok", false},
                     {"output", "adb: unknown command pair"},
                     {"paired", false}})
            .dump());
    EXPECT_EQ(fixture.journal(), (std::vector<std::string>{"pair 192.168.1.50:37123", "version"}));
    EXPECT_EQ(stored_device(fixture), std::nullopt);
    expect_code_never_logged(fixture);
}

}  // namespace
}  // namespace corvane::commands
