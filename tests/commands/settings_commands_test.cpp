/*
 * Drives the settings commands through the dispatcher over a real SQLite store and compares each
 * reply with what the store holds afterwards. A patch goes through filtering, value checks, an
 * all-or-nothing write, the listing that becomes the reply, and last the connection to a patched
 * adb_device. Failures up to the listing reject the call, while a failed connection only logs a
 * warning. Where adb matters, the fake scenario is set up before the fixture, and its recorded
 * calls show how far the command got.
 */
#include "commands/settings_commands.hpp"

#include <gtest/gtest.h>

#include "commands/store_command_fixture.hpp"
#include "common/log_capture.hpp"
#include "db/settings.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/sqlite_faults.hpp"

namespace corvane::commands {
namespace {

using common::LogLevel;
using testing::StoreCommandFixture;
using Argv = std::vector<std::string>;

json::Value parsed(std::string_view text) {
    return json::parse_json_value(text).value();
}

// Lays the rows out between the header line and a closing blank line, so listing({}) is the header
// followed by an empty line: adb runs but knows no device.
std::string listing(const std::vector<std::string>& rows) {
    std::string text = "List of devices attached\n";
    for (const auto& row : rows)
        text += row + "\n";
    return text + "\n";
}

// Keeps just the argument vectors, in recorded order, so a test can compare a whole exchange with
// adb in one equality check.
std::vector<Argv> adb_calls(const test::FakeAdbScenario& scenario) {
    std::vector<Argv> all;
    for (const auto& call : scenario.calls())
        all.push_back(call.argv);
    return all;
}

// Seeds three settings the listing shows and one engine key it must hide, so a patch is always
// tested against a store that already has content.
struct SettingsFixture : StoreCommandFixture {
    SettingsFixture() {
        EXPECT_TRUE(db::set_setting(*database, "dry_run", json::Value(false)));
        EXPECT_TRUE(db::set_setting(*database, "poll_interval", json::Value(1.0)));
        EXPECT_TRUE(db::set_setting(*database, "engine.desired_running", json::Value(false)));
        EXPECT_TRUE(db::set_setting(*database, "updates.dismissed_version", json::Value("1.2")));
    }
    std::string listed() { return json::to_compact_text(db::list_settings(*database).value()); }
    // Gives the error text, or the marker "<value>" when the patch was accepted, so a comparison
    // with an expected error fails readably instead of reading an error that is not there.
    std::string rejection(const std::string& patch) {
        auto reply = call("patch_settings", {{"settings", parsed(patch)}});
        return reply ? "<value>" : reply.error();
    }
};

TEST(GetSettings, AnswersTheListingWithoutEngineKeysAndBadTextAsNull) {
    SettingsFixture fixture;
    // Written with plain SQL because set_setting takes a JSON value and so cannot produce text
    // that does not parse. The broken row must turn into null without failing the whole listing.
    fixture.sql().exec("INSERT INTO settings (key, value_json) VALUES ('log_level', '{oops')");
    // The command takes no arguments, and an unknown one must not get the call rejected.
    const auto reply = fixture.call("get_settings", {{"ignored", 1}});
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(json::to_compact_text(*reply),
              R"({"dry_run":false,"log_level":null,"poll_interval":1.0,)"
              R"("updates.dismissed_version":"1.2"})");
}

TEST(PatchSettings, FilteredCheckedAndStoredWholeOrNotAtAll) {
    struct Case {
        std::string patch;
        std::string rejection;  // empty: answered with the stored object
        std::string stored;     // the listing afterwards
    };
    const std::string before =
        R"({"dry_run":false,"poll_interval":1.0,"updates.dismissed_version":"1.2"})";
    // Unknown names with a dot are dropped silently and the call succeeds, while unknown names
    // without one are refused, the empty name included. Matching is exact: "onboarding.Completed"
    // and "onboarding.completed.x" are dropped, but "onboarding.completed" is known and gets its
    // value checked. In the poll_interval case the valid dry_run must stay false, since one bad
    // value stops the entire patch.
    const Case cases[] = {
        {"{}", "", before},
        {R"({"engine.desired_running":true})", "", before},
        {R"({"onboarding.Completed":true,"a.b":1,"onboarding.completed.x":1})", "", before},
        {R"({"dry_run":true,"poll_interval":0.05})", "Invalid value for poll_interval", before},
        {R"({"health_running":false})", "Unknown setting: health_running", before},
        {R"({"onboarding.completed":"yes"})", "Invalid value for onboarding.completed", before},
        {R"({"":1})", "Unknown setting: ", before},
        {R"({"onboarding.completed":true,"poll_interval":30,"click_jitter_px":100})", "",
         R"({"click_jitter_px":100,"dry_run":false,"onboarding.completed":true,)"
         R"("poll_interval":30,"updates.dismissed_version":"1.2"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.patch);
        test::FakeAdbScenario scenario;  // any adb call would fail the test as unmatched
        SettingsFixture fixture;
        const auto reply = fixture.call("patch_settings", {{"settings", parsed(c.patch)}});
        if (c.rejection.empty()) {
            ASSERT_TRUE(reply) << reply.error();
            EXPECT_EQ(json::to_compact_text(*reply), c.stored);
        } else {
            ASSERT_FALSE(reply);
            EXPECT_EQ(reply.error(), c.rejection);
        }
        EXPECT_EQ(fixture.listed(), c.stored);
        // The listing hides engine keys, so only a direct read shows that a patch asking for true
        // left the seeded false alone.
        EXPECT_EQ(db::get_setting(*fixture.database, "engine.desired_running").value(),
                  json::Value(false));
        EXPECT_TRUE(scenario.calls().empty());
    }
}

TEST(PatchSettings, TwoBadKeysAreRefusedNamingEitherAndStoreNothing) {
    SettingsFixture fixture;
    const std::string before = fixture.listed();
    // All three values are bad: 101 is one above the accepted 100, 0 is too small an interval, and
    // dry_run is a number instead of a boolean. Which key gets named is left open, so the check
    // accepts any of them.
    const auto error =
        fixture.rejection(R"({"click_jitter_px":101,"poll_interval":0,"dry_run":1})");
    EXPECT_TRUE(error == "Invalid value for click_jitter_px" ||
                error == "Invalid value for poll_interval" || error == "Invalid value for dry_run")
        << error;
    EXPECT_EQ(fixture.listed(), before);
}

TEST(PatchSettings, ADeviceIsStoredAsGivenThenConnectedTrimmed) {
    const Argv list = {"devices", "-l"};
    const Argv connect = {"connect", "10.0.0.9:5555"};
    const std::string net = "10.0.0.9:5555";
    test::FakeAdbScenario scenario;
    // The first listing shows the device offline, which makes the command connect; the second
    // shows it ready, which ends the attempt in success. With a fixed answer the device would stay
    // offline after the connect.
    scenario.add_rule(
        list, {{"sequence", json::Value::array({{{"stdout", listing({net + " offline"})}},
                                                {{"stdout", listing({net + " device"})}}})}});
    scenario.add_rule(connect, {{"stdout", "connected to 10.0.0.9:5555"}});
    SettingsFixture fixture;
    common::LogCapture log;
    const auto reply =
        fixture.call("patch_settings", {{"settings", {{"adb_device", " 10.0.0.9:5555 "}}}});
    ASSERT_TRUE(reply) << reply.error();
    // The padding survives in the reply and in the store; only the address handed to adb is
    // trimmed, as the connect rule matches the bare form.
    EXPECT_EQ((*reply)["adb_device"], " 10.0.0.9:5555 ");
    EXPECT_EQ(db::get_setting(*fixture.database, "adb_device").value(),
              json::Value(" 10.0.0.9:5555 "));
    EXPECT_EQ(adb_calls(scenario), (std::vector<Argv>{list, connect, list}));
    EXPECT_TRUE(log.lines_of("app_lib::commands").empty());
}

TEST(PatchSettings, AFailedConnectWarnsAndStillAnswersTheSettingsEvenForAnUnchangedDevice) {
    const Argv list = {"devices", "-l"};
    const Argv connect = {"connect", "10.0.0.9:5555"};
    test::FakeAdbScenario scenario;
    scenario.add_rule(list, {{"stdout", listing({})}});
    scenario.add_rule(connect, {{"stdout", "failed to connect to 10.0.0.9:5555"}, {"exit", 1}});
    SettingsFixture fixture;
    // Stores the same address the patch will carry, so the connection attempt below cannot depend
    // on the value having changed.
    ASSERT_TRUE(db::set_setting(*fixture.database, "adb_device", json::Value("10.0.0.9:5555")));
    common::LogCapture log;
    const auto reply =
        fixture.call("patch_settings", {{"settings", {{"adb_device", "10.0.0.9:5555"}}}});
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ((*reply)["adb_device"], "10.0.0.9:5555");
    // The device is looked up again even after connect exits with 1, and only its continued
    // absence leads to the warning.
    EXPECT_EQ(adb_calls(scenario), (std::vector<Argv>{list, connect, list}));
    const auto lines = log.lines_of("app_lib::commands");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LogLevel::warn);
    EXPECT_EQ(lines[0].message,
              "Settings saved; device connection failed: Network device 10.0.0.9:5555 is "
              "unavailable. Check its address, network connection, and ADB debugging settings.");
}

TEST(PatchSettings, ARefusedSerialIsStoredAndOnlyWarned) {
    test::FakeAdbScenario scenario;
    SettingsFixture fixture;
    common::LogCapture log;
    const auto reply = fixture.call("patch_settings", {{"settings", {{"adb_device", "-x"}}}});
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ((*reply)["adb_device"], "-x");
    // The serial is refused before adb is run at all, yet the value has been stored and the call
    // still succeeds.
    EXPECT_TRUE(scenario.calls().empty());
    EXPECT_TRUE(
        log.contains(LogLevel::warn, "app_lib::commands",
                     "Settings saved; device connection failed: Invalid ADB device serial"));
}

TEST(PatchSettings, StoreFailuresAnswerTheStoresTextAndCallNoAdb) {
    test::FakeAdbScenario scenario;
    {
        SettingsFixture fixture;
        // The trigger fires for the adb_device row alone, so click_jitter_px could be written by
        // itself. The unchanged listing below shows that it is rolled back with the failed row.
        ASSERT_TRUE(fixture.database->run_holding_lock([](sqlite3* connection) {
            test::install_failing_trigger(connection, test::SqlWrite::insert, "settings",
                                          "settings are frozen", "NEW.key = 'adb_device'");
        }));
        const std::string before = fixture.listed();
        EXPECT_EQ(fixture.rejection(R"({"click_jitter_px":5,"adb_device":"x"})"),
                  "settings are frozen");
        EXPECT_EQ(fixture.listed(), before);
    }
    {
        SettingsFixture fixture;
        // Enough rows that the listing runs far longer than the one-row writes.
        auto sql = fixture.sql();
        // One transaction around the thousand inserts avoids a separate commit for each row.
        sql.exec("BEGIN");
        for (int i = 0; i < 1000; ++i) {
            sql.exec("INSERT INTO settings (key, value_json) VALUES ('filler." + std::to_string(i) +
                     "', '1')");
        }
        sql.exec("COMMIT");
        // The fault is meant to spare the short writes and hit the long listing that follows them.
        // The call is then rejected although the patch is already committed, which the two reads
        // at the end confirm.
        ASSERT_TRUE(fixture.database->run_holding_lock(
            [](sqlite3* connection) { test::install_read_fault(connection, 2000); }));
        EXPECT_EQ(fixture.rejection(R"({"adb_device":"x","dry_run":true})"), "interrupted");
        // Lifted before the store is read again, or the checks themselves could be interrupted.
        ASSERT_TRUE(fixture.database->run_holding_lock(
            [](sqlite3* connection) { test::remove_read_fault(connection); }));
        EXPECT_EQ(db::get_setting(*fixture.database, "adb_device").value(), json::Value("x"));
        EXPECT_EQ(db::get_setting(*fixture.database, "dry_run").value(), json::Value(true));
    }
    // Holds for both blocks. In the second one adb_device was stored, so the missing calls show
    // that connecting waits for a successful listing.
    EXPECT_TRUE(scenario.calls().empty());
}

// Calls the function without the dispatcher on a store with no seeded settings, so the listing
// holds the one accepted key; "x.y" is dropped as in the command.
TEST(ApplySettingsPatch, GivesTheListingOrTheFirstRefusal) {
    db::testing::StoreFixture store;
    auto database = store.open();
    auto stored = apply_settings_patch(*database, {{"onboarding.skipped", true}, {"x.y", 1}});
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(json::to_compact_text(*stored), R"({"onboarding.skipped":true})");
    auto refused = apply_settings_patch(*database, {{"app_package", "a-b"}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Invalid value for app_package");
}

}  // namespace
}  // namespace corvane::commands
