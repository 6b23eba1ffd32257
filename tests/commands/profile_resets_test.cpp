// The commands that may change the device make the game profile start over: its generation and
// device, read from the service after each reply, for every road through patch_settings,
// pair_wireless_device, import_database and import_database_from_file.

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "commands/backup_file.hpp"
#include "commands/device_fixture.hpp"
#include "commands/reply_recorder.hpp"
#include "db/settings.hpp"
#include "game_profile/service.hpp"
#include "support/sqlite_faults.hpp"
#include "support/sqlite_file.hpp"
#include "support/temp_dir.hpp"

namespace corvane::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::DeviceFixture;

// The same host on two ports: pairing uses 37123, the connection uses 39847. A test that finds the
// first one stored as the device has caught the addresses being swapped.
constexpr const char* kPairing = "192.168.1.50:37123";
constexpr const char* kDevice = "192.168.1.50:39847";

struct Seen {
    std::uint64_t generation = 0;
    std::string device;
};

// Copies both values under one lock, so they belong to the same moment, and releases it on return,
// so a command may be called right after.
Seen seen(DeviceFixture& fixture) {
    auto state = game_profile::lock_profile_state(*fixture.profiles);
    return {state->generation, state->device};
}

// Builds the output of `adb devices -l`: a header, one line for each row and a closing blank line.
// {"EMU device"} gives "List of devices attached\nEMU device\n\n"; no rows give the header and the
// blank line, meaning nothing is attached.
std::string listing(const std::vector<std::string>& rows) {
    std::string text = "List of devices attached\n";
    for (const auto& row : rows)
        text += row + "\n";
    return text + "\n";
}

json::Value pairing_request() {
    return {{"pairingAddress", kPairing}, {"deviceAddress", kDevice}, {"pairingCode", "123456"}};
}

TEST(ProfileResets, APatchNamingTheDeviceResetsAfterItsConnect) {
    DeviceFixture fixture;
    // The connect's listing takes a while, so the state can be seen while it runs.
    fixture.adb.add_rule({"devices", "-l"},
                         {{"stdout", listing({"EMU device"})}, {"delay_ms", 400}});
    // Dispatched by hand, because the fixture's call() hands back the reply and the state has to
    // be seen before there is one. The recorder stays in `made` after the call is moved out.
    auto made = testing::make_call("patch_settings", {{"settings", {{"adb_device", "EMU"}}}});
    ASSERT_TRUE(fixture.dispatcher->dispatch(std::move(made.call)));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    bool listing_runs = false;
    while (!listing_runs && std::chrono::steady_clock::now() < deadline) {
        const auto calls = fixture.adb.calls();
        // A last call without an end is an adb process still running. Polling every 5 ms fits well
        // inside the 400 ms listing; if the window were missed, the loop would run to its deadline
        // and the assertion below would fail.
        listing_runs = !calls.empty() && !calls.back().end;
        if (!listing_runs)
            std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(listing_runs);
    // Has to be read while the listing is still running. A generation of 1 here would mean the
    // reset came before the connect, and a new read could start against a device not yet
    // connected.
    EXPECT_EQ(seen(fixture).generation, 0u);
    const auto reply = made.recorder->wait();
    // Two layers to check: the optional is empty when no reply came in time, and the result inside
    // it may be a rejection.
    ASSERT_TRUE(reply && *reply) << (reply ? reply->error() : "<no reply>");
    EXPECT_EQ(fixture.journal(), std::vector<std::string>{"devices -l"});
    EXPECT_EQ(seen(fixture).generation, 1u);
    EXPECT_EQ(seen(fixture).device, "EMU");
}

TEST(ProfileResets, PatchSettings) {
    const struct {
        const char* name;
        json::Value patch;
        std::uint64_t generation;
        bool accepted;
    } cases[] = {
        // A named key resets even when its value is the stored one.
        {"unchanged device", {{"adb_device", ""}}, 1, true},
        {"no device key", {{"dry_run", true}}, 0, true},
        {"refused", {{"adb_device", "EMU"}, {"poll_interval", 0.05}}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceFixture fixture;
        // Stores the empty device up front, so the first case really patches the value already
        // there. It touches the setting alone and does not raise the generation.
        fixture.set("adb_device", "");
        // No adb rules are set in this test, so any call a patch leads to would otherwise be
        // unexpected.
        fixture.adb.allow_unmatched_calls();
        const auto reply = fixture.call("patch_settings", {{"settings", c.patch}});
        EXPECT_EQ(reply.has_value(), c.accepted) << (reply ? "" : reply.error());
        EXPECT_EQ(seen(fixture).generation, c.generation);
        // Empty in all three cases, also for the refused one: its device is acceptable, but the
        // bad poll interval turns down the whole patch, so "EMU" must not reach the service.
        EXPECT_EQ(seen(fixture).device, "");
    }
}

// The reset follows the pairing, not the connection: in the middle case "ok" is false, yet the
// generation is 1 and the new device is selected.
TEST(ProfileResets, PairWirelessDevice) {
    const struct {
        const char* name;
        bool pairs;
        bool connects;
        std::uint64_t generation;
    } cases[] = {
        {"paired and connected", true, true, 1},
        {"paired, connection failed", true, false, 1},
        {"pairing refused", false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceFixture fixture;
        // Differs from the address being paired, so the setting read at the end shows whether the
        // pairing replaced it.
        fixture.set("adb_device", "ABC123");
        if (c.pairs) {
            fixture.adb.add_rule(
                {"pair", kPairing},
                {{"stdin", "123456\n"}, {"stdout", "Successfully paired to 192.168.1.50:37123\n"}});
        } else {
            fixture.adb.add_rule({"pair", kPairing},
                                 {{"stdout", "Failed: Wrong password"}, {"exit", 1}});
        }
        // The listing alone decides whether the device counts as connected, since the `connect`
        // rule below fails in every case. With the device listed the reply is ok; with an empty
        // list the failing connect makes it not ok.
        fixture.adb.add_rule(
            {"devices", "-l"},
            {{"stdout",
              listing(c.connects ? std::vector<std::string>{std::string(kDevice) + " device"}
                                 : std::vector<std::string>{})}});
        fixture.adb.add_rule({"connect", kDevice}, {{"stdout", "failed to connect"}, {"exit", 1}});
        const auto reply = fixture.call("pair_wireless_device", pairing_request());
        // A refused pairing is still an accepted call: the outcome is in "paired" and "ok", not in
        // a rejection.
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_EQ((*reply)["paired"], c.pairs);
        EXPECT_EQ((*reply)["ok"], c.connects);
        EXPECT_EQ(seen(fixture).generation, c.generation);
        // After a refusal this is empty and not "ABC123", because the fixture wrote that value to
        // the settings and the service was never told of it.
        EXPECT_EQ(seen(fixture).device, c.pairs ? kDevice : "");
        EXPECT_EQ(db::get_setting(*fixture.db, "adb_device").value(),
                  json::Value(c.pairs ? kDevice : "ABC123"));
    }
}

TEST(ProfileResets, ImportDatabase) {
    {
        SCOPED_TRACE("a backup naming a device");
        DeviceFixture fixture;
        const auto reply = fixture.call(
            "import_database",
            {{"payload",
              {{"claims", json::Value::array()}, {"settings", {{"adb_device", "EMU"}}}}}});
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_EQ((*reply)["settings_imported"], 1);
        EXPECT_EQ(seen(fixture).generation, 1u);
        EXPECT_EQ(seen(fixture).device, "EMU");
    }
    {
        SCOPED_TRACE("refused");
        DeviceFixture fixture;
        // The payload is turned down for its shape, before it can count as a change of device.
        EXPECT_EQ(fixture.reply("import_database", {{"payload", {{"claims", 5}}}}),
                  "rejected: 'claims' must be a list");
        EXPECT_EQ(seen(fixture).generation, 0u);
    }
    {
        SCOPED_TRACE("the store failing");
        DeviceFixture fixture;
        test::SqliteFile file(fixture.store.file);
        // Makes inserts into the settings table fail from a second connection to the same file.
        // The payload itself is valid, so this covers a failure while storing: the reset may come
        // only after the store has succeeded, or the profile would follow a device that was never
        // saved.
        test::install_failing_trigger(file.handle(), test::SqlWrite::insert, "settings",
                                      "settings are read-only");
        EXPECT_EQ(fixture.reply("import_database", {{"payload",
                                                     {{"claims", json::Value::array()},
                                                      {"settings", {{"adb_device", "EMU"}}}}}}),
                  "rejected: settings are read-only");
        EXPECT_EQ(seen(fixture).generation, 0u);
        EXPECT_EQ(seen(fixture).device, "");
    }
}

TEST(ProfileResets, ImportDatabaseFromFile) {
    test::TempDir in;
    const fs::path good = in.write("good.json", R"({"claims":[],"settings":{"adb_device":"EMU"}})");
    // A valid object with something after it: the file must be JSON as a whole, not just at its
    // start.
    const fs::path invalid = in.write("invalid.json", "{} x");
    const fs::path large = in.write("large.json", "{}");
    // One byte over the limit, the smallest size to be refused. The two bytes of "{}" are followed
    // by zeros, so the content is not valid JSON either, and the expected text shows that the size
    // is what gets reported.
    fs::resize_file(large, kBackupSizeLimit + 1);
    const struct {
        const char* name;
        // Sets the dialog's answer on the fixture of its own case. The lambdas hold the paths by
        // reference, so those must outlive the loop.
        std::function<void(testing::RecordingDialogs&)> answer;
        std::string reply_start;
        std::uint64_t generation;
    } cases[] = {
        {"good file", [&](auto& d) { d.choose(good); }, R"({"claims_imported":0,)", 1},
        {"dismissed", [](auto& d) { d.dismiss(); }, R"({"cancelled":true,"ok":false})", 0},
        {"invalid", [&](auto& d) { d.choose(invalid); }, "rejected: Invalid backup file: ", 0},
        {"too large", [&](auto& d) { d.choose(large); }, "rejected: Backup file is too large", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceFixture fixture;
        c.answer(*fixture.dialogs);
        // Compares the beginning only: a good import's reply goes on with further fields, and the
        // text for an invalid file ends in details of the parse error.
        EXPECT_TRUE(fixture.reply("import_database_from_file").starts_with(c.reply_start));
        EXPECT_EQ(seen(fixture).generation, c.generation);
        EXPECT_EQ(seen(fixture).device, c.generation == 1 ? "EMU" : "");
    }
}

}  // namespace
}  // namespace corvane::commands
