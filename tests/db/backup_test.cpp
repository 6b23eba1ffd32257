/*
 * Checks that claims and settings can be exported to one JSON value and that an import replaces
 * the stored rows with those of a backup. The tests act through the Database and look at the
 * result through a second handle on the same SQLite file, so they see the rows themselves. An
 * import that returns an error must leave both tables as they were, while single unusable entries
 * are skipped, logged and counted. Settings that hold the program's own state stay out of this
 * exchange and outlive an import.
 */
#include "db/backup.hpp"

#include <sqlite3.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "db/claims.hpp"
#include "db/settings.hpp"
#include "support/sqlite_faults.hpp"
#include "support/sqlite_file.hpp"
#include "support/store_fixture.hpp"

namespace corvane::db {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using testing::StoreFixture;

// value() throws on text that is not JSON, so a slip in a test's literal ends that test and never
// reaches the import.
json::Value parsed(std::string_view text) {
    return json::parse_json_value(text).value();
}

class Backup : public ::testing::Test {
protected:
    // The store is opened first, so the tables exist by the time the second handle is used for raw
    // SQL.
    Backup() : database(store.open()), file(store.file) {}

    // Claims and settings exactly as stored, for "nothing changed" checks.
    Rows contents() const {
        // Ids are included, so claims deleted and written again with equal values would still show
        // as a change.
        Rows all = file.rows("SELECT * FROM claims ORDER BY id");
        for (auto& row : file.rows("SELECT key, value_json FROM settings ORDER BY key")) {
            all.push_back(row);
        }
        return all;
    }
    // Written with raw SQL, past the checks of set_setting. The older claim gets id 1 and the
    // newer one id 2, with NULLs where the columns allow them. The settings cover the cases an
    // import tells apart: ordinary ones, program state, a program prefix in capitals, and a key
    // that is exported but not accepted back.
    void seed() const {
        file.exec(
            "INSERT INTO claims (timestamp, automation_name, gem_type, template, x, y, confidence, "
            "dry_run, gem_amount) VALUES ('2026-08-25T10:00:00.000Z', 'static_gem', 'static', "
            "'Claim Gems Home', 10, 20, 0.5, 0, 5), ('2026-08-26T09:00:00.000Z', 'moving_gem', "
            "'moving', NULL, NULL, NULL, NULL, 1, 0);"
            "INSERT INTO settings (key, value_json) VALUES ('adb_device', '\"emulator-5554\"'), "
            "('engine.desired_running', 'true'), ('updates.cache', '{\"state\":\"unknown\"}'), "
            "('ENGINE.x', '1'), ('poll_interval', '2'), ('automation.static_gem.enabled', "
            "'true'), ('health_install_id', '\"abc\"')");
    }
    // Folds both outcomes into one string, the compact counts on success and the message on
    // failure, so that a test can compare either with a literal.
    std::string import_text(std::string_view backup) {
        auto result = import_database_json(*database, parsed(backup));
        return result ? json::to_compact_text(*result) : result.error();
    }

    // Members are initialised in the order of declaration: the store must exist before the
    // database and the file handle are made from it, and it is destroyed after both.
    StoreFixture store;
    std::shared_ptr<Database> database;
    test::SqliteFile file;
};

TEST_F(Backup, ExportOfAStoreWithoutClaims) {
    ASSERT_TRUE(set_setting(*database, "adb_device", ""));
    ASSERT_TRUE(set_setting(*database, "engine.desired_running", true));
    const auto exported = export_database_json(*database);
    ASSERT_TRUE(exported) << exported.error();
    // The setting engine.desired_running was stored above but is program state and so is left out.
    // The literal export time relies on the clock being fixed.
    EXPECT_EQ(json::to_compact_text(*exported),
              R"({"claims":[],"exported_at":"2026-08-26T09:15:02Z","settings":{"adb_device":""},)"
              R"("version":2})");
}

TEST_F(Backup, ExportHoldsClaimsNewestFirstAndTheListedSettings) {
    seed();
    // A stored value that is not JSON is exported as null; it must not make the whole export fail.
    file.exec("INSERT INTO settings (key, value_json) VALUES ('corrupt', 'not-json')");
    const auto exported = export_database_json(*database).value();
    // The limit of -1 lists all claims, so the backup is not cut to a page.
    EXPECT_EQ(exported["claims"], claim_records_json(list_claims(*database, -1, 0).value()));
    EXPECT_EQ(exported["claims"][0]["timestamp"], "2026-08-26T09:00:00.000Z");
    EXPECT_EQ(exported["settings"], list_settings(*database).value());
    EXPECT_TRUE(exported["settings"]["corrupt"].is_null());
    const std::string pretty = json::to_pretty_text(exported);
    // Compares the places of the keys in the text, since access by key would not show their order.
    EXPECT_LT(pretty.find("\"claims\""), pretty.find("\"exported_at\""));
    EXPECT_LT(pretty.find("\"exported_at\""), pretty.find("\"settings\""));
    EXPECT_LT(pretty.find("\"settings\""), pretty.find("\"version\""));
    EXPECT_LT(pretty.find("\"automation_name\""), pretty.find("\"confidence\""));
}

TEST_F(Backup, ExportFailsWhenAReadFails) {
    seed();
    // With 200 settings, reading them takes more steps than the fault below leaves over once the
    // claims are read.
    SettingsPatch many;
    for (int index = 0; index < 200; ++index)
        many["key_" + std::to_string(index)] = index;
    ASSERT_TRUE(set_settings(*database, many));
    // Enough steps for the claims, not for the settings.
    ASSERT_TRUE(database->run_holding_lock(
        [](sqlite3* connection) { test::install_read_fault(connection, 400); }));
    auto exported = export_database_json(*database);
    ASSERT_FALSE(exported);
    // This is SQLite's text for an interrupted statement. The claims already read are not handed
    // out as a partial backup.
    EXPECT_EQ(exported.error(), "interrupted");
}

TEST_F(Backup, ImportChecksFailAndChangeNothing) {
    seed();
    const Rows before = contents();
    // The claims are checked before the settings, so a backup with both of the wrong type reports
    // the claims. A claim that is no object, or whose timestamp is missing or not a string, leaves
    // the message empty after the colon.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[]", "'claims' must be a list"},
        {R"({"settings":{}})", "'claims' must be a list"},
        {R"({"claims":{},"settings":[]})", "'claims' must be a list"},
        {R"({"claims":[]})", "'settings' must be a dict"},
        {R"({"claims":[],"settings":[]})", "'settings' must be a dict"},
        {R"({"claims":[5],"settings":{}})", "Invalid claim timestamp: "},
        {R"({"claims":[{}],"settings":{}})", "Invalid claim timestamp: "},
        {R"({"claims":[{"timestamp":7}],"settings":{}})", "Invalid claim timestamp: "},
        {R"({"claims":[{"timestamp":"02/01/2026"}],"settings":{}})",
         "Invalid claim timestamp: 02/01/2026"},
        {R"({"claims":[{"timestamp":"2026-08-26T09:15:02Z","gem_amount":-2}],"settings":{}})",
         "gem_amount must be a non-negative integer"},
        // A valid claim and a skipped one before the bad one change nothing either.
        {R"({"claims":[{"timestamp":"2026-08-26T09:15:02Z"},)"
         R"({"timestamp":"2026-08-26T09:15:03Z","x":1.5},{"timestamp":"bad"}],"settings":{}})",
         "Invalid claim timestamp: bad"},
    };
    for (const auto& [backup, message] : cases) {
        SCOPED_TRACE(backup);
        EXPECT_EQ(import_text(backup), message);
        // Since each refused backup leaves the rows alone, one seed serves all the cases.
        EXPECT_EQ(contents(), before);
    }
}

// Unusable coordinates cost the whole claim: 1.5 is not an integer, and 2147483648 is one above
// the largest signed 32-bit value. Other fields of the wrong type fall back instead, so a template
// of 7 becomes NULL and a dry_run of "yes" becomes 0.
TEST_F(Backup, ImportedClaims) {
    common::LogCapture log;
    const std::string result = import_text(
        R"({"claims":[)"
        R"({"timestamp":"2026-08-26T09:15:02.481Z","automation_name":"static_gem","gem_type":"s","x":1.5,"y":2},)"
        R"({"timestamp":"2026-08-26T09:15:02.481Z","automation_name":"static_gem","gem_type":"s","x":2147483648},)"
        R"({"timestamp":"2026-08-26 11:15:02+02:00","automation_name":"moving_gem","x":null,"y":5,"gem_amount":2},)"
        R"({"timestamp":"2026-08-26T09:15:02.4819999Z","automation_name":"static_gem","dry_run":true,"gem_amount":5},)"
        R"({"timestamp":"2026-08-25T10:00:00Z","automation_name":"static_gem"},)"
        R"({"timestamp":"2026-08-26T10:00:00Z","automation_name":"static_gem"},)"
        R"({"timestamp":"2026-08-26T10:00:00Z","automation_name":"static_gem","gem_amount":5,"template":"Claim Gems Home"},)"
        R"({"timestamp":"2026-08-26T10:00:00Z","automation_name":"static_gem","gem_amount":3},)"
        R"({"id":99,"timestamp":"2026-08-26T10:00:00Z","template":7,"confidence":1,"dry_run":"yes"})"
        R"(],"settings":{}})");
    // Nine claims came in, and the first two are skipped for their x.
    EXPECT_EQ(
        result,
        R"({"claims_imported":7,"claims_skipped":2,"settings_imported":0,"settings_skipped":0})");
    // The log shows the timestamp in its normalised form, with .481 padded to six digits.
    EXPECT_TRUE(log.contains(common::LogLevel::warn, "app_lib::db",
                             "Skipping imported static_gem claim at 2026-08-26T09:15:02.481000Z: "
                             "coordinates are not valid integers"));
    EXPECT_EQ(log.count(common::LogLevel::warn, "app_lib::db", "coordinates are not valid"), 2u);
    // Ids follow the order of the backup; skipped claims use none, and the id 99 is ignored. Times
    // are turned into UTC, so 11:15:02+02:00 is 09:15:02, and digits past the sixth are cut, not
    // rounded. A dry run stores 0 gems whatever it says. A static_gem claim without an amount gets
    // 5 on 25 August and 6 a day later, and the "Claim Gems Home" claim of that later day has its
    // 5 raised to 6, while an amount of 3 is kept.
    EXPECT_EQ(file.rows("SELECT id, timestamp, automation_name, gem_type, template, x, y, "
                        "confidence, dry_run, gem_amount FROM claims ORDER BY id"),
              (Rows{
                  {"1", "2026-08-26T09:15:02.000000Z", "moving_gem", "unknown", "NULL", "NULL", "5",
                   "NULL", "0", "2"},
                  {"2", "2026-08-26T09:15:02.481999Z", "static_gem", "unknown", "NULL", "NULL",
                   "NULL", "NULL", "1", "0"},
                  {"3", "2026-08-25T10:00:00.000000Z", "static_gem", "unknown", "NULL", "NULL",
                   "NULL", "NULL", "0", "5"},
                  {"4", "2026-08-26T10:00:00.000000Z", "static_gem", "unknown", "NULL", "NULL",
                   "NULL", "NULL", "0", "6"},
                  {"5", "2026-08-26T10:00:00.000000Z", "static_gem", "unknown", "Claim Gems Home",
                   "NULL", "NULL", "NULL", "0", "6"},
                  {"6", "2026-08-26T10:00:00.000000Z", "static_gem", "unknown", "NULL", "NULL",
                   "NULL", "NULL", "0", "3"},
                  {"7", "2026-08-26T10:00:00.000000Z", "unknown", "unknown", "NULL", "NULL", "NULL",
                   "1.0", "0", "0"},
              }));
}

TEST_F(Backup, ImportedSettings) {
    seed();
    common::LogCapture log;
    // The limit counts the JSON text with its quotes: 16382 + 2 = 16384 characters still fit, and
    // one more is too large.
    const std::string at_limit = "\"" + std::string(16382, 'a') + "\"";
    const std::string over_limit = "\"" + std::string(16383, 'a') + "\"";
    // The prefix "automation." has 11 characters, so this key has 11 + 117 = 128, the longest
    // allowed; the backup also holds it with one more.
    const std::string key_128 = "automation." + std::string(117, 'k');
    const std::string backup =
        R"({"claims":[],"settings":{)"
        R"("engine.desired_running":false,"updates.cache":null,"engine.":1,)"
        R"("automation.static_gem.enabled":true,"automation.static_gem.settings":{"b":1,"a":2},)"
        R"("automation.a.null":null,"automation.a.list":[1],)"
        R"("automation.big.ok":)" +
        at_limit + R"(,"automation.big.over":)" + over_limit + "," + "\"" + key_128 + "\":1,\"" +
        key_128 + "x\":1," +
        R"("automation.tab\tkey":1,"automation.nel\u0085key":1,)"
        R"("poll_interval":50,"click_jitter_px":5,"health_install_id":"abc"}})";
    // Of the 16 settings, the three under "engine." and "updates." are passed over without being
    // counted, which leaves 5 imported and 8 skipped.
    EXPECT_EQ(
        import_text(backup),
        R"({"claims_imported":0,"claims_skipped":0,"settings_imported":5,"settings_skipped":8})");
    // The tab and U+0085 are both control characters; the latter is two bytes in UTF-8, so a check
    // of single ASCII bytes would miss it.
    const std::vector<std::pair<std::string, std::string>> skipped = {
        {"automation.a.list", "automation state must be a JSON scalar or object"},
        {"automation.a.null", "automation state must be a JSON scalar or object"},
        {"automation.big.over", "automation state is too large"},
        {key_128 + "x", "automation key is malformed"},
        {"automation.tab\tkey", "automation key is malformed"},
        {"automation.nel\xc2\x85key", "automation key is malformed"},
        {"poll_interval", "Invalid value for poll_interval"},
        {"health_install_id", "Unknown setting: health_install_id"},
    };
    for (const auto& [key, message] : skipped) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(log.contains(common::LogLevel::warn, "app_lib::db",
                                 "Skipping imported setting " + key + ": " + message));
    }
    // The length of 4 shows that engine.desired_running still holds the seeded true and not the
    // backup's false. The seeded poll_interval is gone although its new value was refused: a
    // skipped setting does not keep the old row.
    EXPECT_EQ(file.rows("SELECT key, length(value_json) FROM settings ORDER BY key"),
              (Rows{{"ENGINE.x", "1"},
                    {"automation.big.ok", "16384"},
                    {key_128, "1"},
                    {"automation.static_gem.enabled", "4"},
                    {"automation.static_gem.settings", "13"},
                    {"click_jitter_px", "1"},
                    {"engine.desired_running", "4"},
                    {"updates.cache", "19"}}));
    // An object is stored as compact text with its keys sorted, not as the backup wrote it.
    EXPECT_EQ(file.value("SELECT value_json FROM settings WHERE key = "
                         "'automation.static_gem.settings'"),
              R"({"a":2,"b":1})");
}

// An import replaces and does not merge, so what the backup lacks is deleted, health_install_id
// included.
TEST_F(Backup, EmptyBackupClearsEverythingButProgramState) {
    seed();
    EXPECT_EQ(
        import_text(R"({"claims":[],"settings":{}})"),
        R"({"claims_imported":0,"claims_skipped":0,"settings_imported":0,"settings_skipped":0})");
    EXPECT_EQ(contents(), (Rows{{"ENGINE.x", "1"},
                                {"engine.desired_running", "true"},
                                {"updates.cache", R"({"state":"unknown"})"}}));
}

// Each trigger lets some of the work through first: the claim named first goes in before second
// fails. The rollback therefore has to undo new rows as well as bring back the deleted ones.
TEST_F(Backup, FailingWriteRollsEverythingBack) {
    const std::vector<std::tuple<std::string, test::SqlWrite, std::string, std::string>> cases = {
        {"second claim", test::SqlWrite::insert, "claims", "NEW.automation_name = 'second'"},
        {"a setting", test::SqlWrite::insert, "settings", "NEW.key = 'dry_run'"},
    };
    for (const auto& [name, write, table, when] : cases) {
        SCOPED_TRACE(name);
        // Gives each case the same starting rows, whatever the case before it left.
        file.exec("DELETE FROM claims; DELETE FROM settings;");
        seed();
        const Rows before = contents();
        const std::string trigger(
            test::install_failing_trigger(file.handle(), write, table, "boom", when));
        EXPECT_EQ(
            import_text(
                R"({"claims":[{"timestamp":"2026-08-26T09:00:00Z","automation_name":"first"},)"
                R"({"timestamp":"2026-08-26T09:00:01Z","automation_name":"second"}],)"
                R"("settings":{"dry_run":true}})"),
            "boom");
        EXPECT_EQ(contents(), before);
        // Left in place, the trigger on claims would also fail the next case, which would then
        // never get to test its own.
        file.exec("DROP TRIGGER " + trigger);
    }
}

TEST_F(Backup, PoisonedLockChangesNothing) {
    seed();
    const Rows before = contents();
    // The exception leaves the callback while the lock is held, which marks the lock as poisoned.
    // It is caught here only so that the test can go on to the calls that must now fail.
    try {
        (void)database->run_holding_lock([](sqlite3*) { throw std::runtime_error("failed"); });
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(import_text(R"({"claims":[],"settings":{}})"),
              "poisoned lock: another task failed inside");
    // The file handle does not go through the poisoned lock, so the rows can still be read.
    EXPECT_EQ(contents(), before);
    EXPECT_FALSE(export_database_json(*database));
}

TEST_F(Backup, RoundTripKeepsClaimsAndSettings) {
    seed();
    const auto first = export_database_json(*database).value();
    // Five settings were exported: adb_device, poll_interval and the automation key come back,
    // while ENGINE.x and health_install_id are skipped.
    ASSERT_EQ(
        import_text(json::to_compact_text(first)),
        R"({"claims_imported":2,"claims_skipped":0,"settings_imported":3,"settings_skipped":2})");
    const auto second = export_database_json(*database).value();

    // New ids (the newest claim now has the smallest), six-digit fractions; otherwise the same.
    ASSERT_EQ(second["claims"].size(), 2u);
    EXPECT_EQ(second["claims"][0]["timestamp"], "2026-08-26T09:00:00.000000Z");
    // AUTOINCREMENT never reuses the ids 1 and 2 of the deleted rows.
    EXPECT_EQ(second["claims"][0]["id"], json::json_signed(3));
    EXPECT_EQ(second["claims"][1]["id"], json::json_signed(4));
    for (std::size_t index = 0; index < 2; ++index) {
        // A copy, so that erasing the two fields expected to differ leaves the exported value
        // alone.
        auto before = first["claims"][index];
        auto after = second["claims"][index];
        for (auto* claim : {&before, &after}) {
            claim->erase("id");
            claim->erase("timestamp");
        }
        EXPECT_EQ(after, before);
    }
    auto settings_before = first["settings"];
    // Unknown to validate_setting, so not imported. "ENGINE.x" is skipped as well (the ignored
    // prefixes compare with case), yet its stored row survives (the delete ignores case).
    settings_before.erase("health_install_id");
    EXPECT_EQ(second["settings"], settings_before);
}

}  // namespace
}  // namespace corvane::db
