/*
 * Tests the daily health report, a JSON object built from a database, a day, a record of counts
 * and a description of the machine. The fixture opens a store for each test and reaches it in two
 * ways: through the shared database, which the report reads, and through a direct handle on the
 * same file, which plants claim rows. Tests change a count, a setting or the machine description,
 * build the report again and compare parts of it, so several reports may share one stored state.
 * The plain tests call the summing and sanitising steps without a database.
 */
#include "health/day_report.hpp"

#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/settings.hpp"
#include "health/install_id.hpp"
#include "support/sqlite_faults.hpp"
#include "support/sqlite_file.hpp"
#include "support/store_fixture.hpp"
#include "test_paths.hpp"

namespace corvane::health {
namespace {

using namespace std::chrono;

// Has to agree with the dates of the claim rows planted below and with the "day" text in the
// expected report.
const common::Day kDay{year{2026}, month{8}, day{26}};

// A file that cannot be opened gives empty text here rather than an error, so a wrong path shows
// up at the parse.
json::Value fixture_system_report() {
    std::ifstream in(std::string(CORVANE_HEALTH_FIXTURES) + "/system_report.json");
    std::stringstream text;
    text << in.rdbuf();
    return json::parse_json_value(text.str()).value();
}

class DailyReport : public ::testing::Test {
protected:
    DailyReport() : database(store.open()), file(store.file), system(fixture_system_report()) {}

    // Without an argument the counts are those of a new record, so what such a report shows beyond
    // zeros comes from the database and the machine description.
    json::Value report(const Counts& counts = Counts{}) {
        return build_daily_health_report(*database, kDay, counts, system);
    }
    json::Value report_with_system(const json::Value& other) {
        return build_daily_health_report(*database, kDay, Counts{}, other);
    }
    // The value is stored as JSON, so true and "true" are different settings. A failed ASSERT_TRUE
    // returns from this helper alone: the test is marked as failed but goes on.
    void set(const char* key, const json::Value& value) {
        ASSERT_TRUE(db::set_setting(*database, key, value));
    }
    // Inserts the row with plain SQL. The format arguments follow the column list, where dry_run
    // stands before the amount, and not the order of the parameters.
    void claim(const char* timestamp, const char* gem_type, int amount, int dry_run) {
        file.exec(fmt::format(
            "INSERT INTO claims (timestamp, automation_name, gem_type, dry_run, gem_amount) "
            "VALUES ('{}', 'static_gem', '{}', {}, {})",
            timestamp, gem_type, dry_run, amount));
    }

    // The store comes first because members are built in this order and the constructor takes both
    // the database and the file from it. They are destroyed in reverse, so both are gone before
    // the store is.
    db::testing::StoreFixture store;
    std::shared_ptr<db::Database> database;
    test::SqliteFile file;
    json::Value system;
};

// Pins the report of a record with no counts, down to the byte. A key added, dropped or renamed
// has to be changed in both the key list and the text.
TEST_F(DailyReport, ANewRecordGivesEveryKey) {
    const json::Value out = report();
    std::vector<std::string> keys;
    for (const auto& [key, value] : out.items())
        keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{
                  "app", "automations", "cpu", "day", "device", "earned", "features", "game",
                  "install_id", "memory_mib", "ocr", "os", "panics_caught", "ram_mib", "schema",
                  "sessions", "unrecognized_screen_s", "vision", "watchdog_game_restarts"}));
    // The id is made anew for this store, so its length is checked and the id itself is spliced
    // into the expected text.
    const std::string id = out["install_id"].get<std::string>();
    EXPECT_EQ(id.size(), 36u);
    const std::string expected =
        R"({"app":"1.31.0+0","automations":{},"cpu":{"features":["sse4.1","sse4.2","avx","avx2",)"
        R"("fma","f16c"],"logical_cores":16,"vendor":"GenuineIntel"},"day":"2026-08-26",)"
        R"("device":{"adb_drops":0,"capture_ms_p50":null,"capture_ms_p95":null,"dpi":null,)"
        R"("kind":null,"screen":null,"ui_scale":null},"earned":{},"features":{"dry_run":false,)"
        R"("enabled_automations":[],"legacy_chosen":false},"game":null,"install_id":")" +
        id +
        R"(","memory_mib":{"longest_uptime_h":0.0,"private_peak":0,"private_start_p50":null},)"
        R"("ocr":{"cli_fallbacks":0,"reads":0,"timeouts":0},"os":"Debian 12 6.1.0",)"
        R"("panics_caught":0,"ram_mib":23000,"schema":1,"sessions":{"app_starts":0,"ends":{},)"
        R"("engine_hours":0.0,"engine_runs":0,"unclean_exits":0},)"
        R"("unrecognized_screen_s":0.0,"vision":{"detect_ms_p50":null,"detect_ms_p95":null,)"
        R"("fail_stages":{},"model_version":null,"standbys":0,"starts":{}},)"
        R"("watchdog_game_restarts":0})";
    // Comparing text also fixes the form of the numbers and the empty values: hours are written
    // 0.0 but counts 0, unmeasured values are null, and maps without entries are {}.
    EXPECT_EQ(json::to_compact_text(out), expected);
}

// Follows raw counts into the rounded figures of the report. 5400 s are 1.5 h, and 2.5 s round up
// to 3.0. An uptime of 180 s is 0.05 h, which becomes 0.1 with one decimal.
TEST_F(DailyReport, CountsSummarised) {
    Counts counts;
    counts.engine_secs = 5400;
    counts.unrecognized_secs = 2.5;
    counts.memory.longest_uptime_s = 180;
    // Out of order on purpose: the median is 200 only if the values are sorted before the middle
    // one is taken.
    counts.memory.private_start = {300, 100, 200};
    // Twenty samples, half in a fast bucket and half in a slow one. The median falls in bucket 3,
    // reported as 1 ms, and the 95th percentile in bucket 31, reported as 1009 ms.
    counts.device.capture_ms[3] = 10;
    counts.device.capture_ms[31] = 10;
    counts.device.screen = ScreenSize{1080, 2400};
    counts.device.ui_scale = 2.0;
    counts.game = "27.4.1";
    const json::Value out = report(counts);
    EXPECT_EQ(out["sessions"]["engine_hours"], 1.5);
    EXPECT_EQ(out["unrecognized_screen_s"], 3.0);
    EXPECT_EQ(out["memory_mib"]["longest_uptime_h"], 0.1);
    EXPECT_EQ(out["memory_mib"]["private_start_p50"], 200u);
    EXPECT_EQ(out["device"]["capture_ms_p50"], 1u);
    EXPECT_EQ(out["device"]["capture_ms_p95"], 1009u);
    EXPECT_EQ(json::to_compact_text(out["device"]["screen"]), "[1080,2400]");
    EXPECT_EQ(json::to_compact_text(out["device"]["ui_scale"]), "2.0");
    EXPECT_EQ(out["game"], "27.4.1");

    // Just under the rounding step: 179 s are about 0.0497 h, which gives 0.0, where 180 s would
    // give 0.1.
    counts.engine_secs = 179;
    // With an even number of values the median is the upper of the two middle ones, not their
    // mean: 200 rather than 150.
    counts.memory.private_start = {100, 200};
    EXPECT_EQ(report(counts)["sessions"]["engine_hours"], 0.0);
    EXPECT_EQ(report(counts)["memory_mib"]["private_start_p50"], 200u);
    counts.memory.private_start = {150};
    EXPECT_EQ(report(counts)["memory_mib"]["private_start_p50"], 150u);
}

// The text is the system name, a space and the kernel. A name that is null or no string becomes
// "?", while a null kernel is left out along with its space. The limit of 64 applies to the joined
// text: 70 x's and a kernel give 64 x's with no kernel behind them.
TEST_F(DailyReport, OperatingSystemText) {
    const std::string seventy(70, 'x');
    struct Case {
        json::Value os;
        json::Value kernel;
        std::string text;
    } cases[] = {
        {"Debian 12", "6.1.0", "Debian 12 6.1.0"},
        {"Debian 12", nullptr, "Debian 12"},
        {nullptr, nullptr, "?"},
        {nullptr, "6.1.0", "? 6.1.0"},
        {5, "6.1.0", "? 6.1.0"},
        {seventy, "6.1.0", std::string(64, 'x')},
    };
    for (const auto& c : cases) {
        json::Value other = system;
        other["os"] = c.os;
        other["kernel"] = c.kernel;
        EXPECT_EQ(report_with_system(other)["os"], c.text) << c.text;
    }
    // A description without any keys still gives a full report: the cpu object keeps its three
    // keys, each null.
    json::Value bare = json::Value::object();
    const json::Value out = report_with_system(bare);
    EXPECT_EQ(out["os"], "?");
    EXPECT_EQ(json::to_compact_text(out["cpu"]),
              R"({"features":null,"logical_cores":null,"vendor":null})");
    EXPECT_TRUE(out["ram_mib"].is_null());
}

// Event names decide which totals a count enters, and one event may enter two. action_failed adds
// its 2 to both "failed" and "actions_failed". workshop_action adds 4 to "actions" but nothing to
// "ok", which the single x_confirmed brings to 1.
TEST(AutomationCounts, Totals) {
    const json::Value first =
        write_automation_counts({{"claim", 3}, {"app_recovery", 1}, {"action_failed", 2}});
    EXPECT_EQ(json::to_compact_text(first),
              R"({"actions":0,"actions_failed":2,"events":{"action_failed":2,"app_recovery":1,)"
              R"("claim":3},"failed":2,"ok":3,"recovered":1})");
    const json::Value second =
        write_automation_counts({{"workshop_action", 4}, {"x_confirmed", 1}});
    EXPECT_EQ(second["actions"], 4u);
    EXPECT_EQ(second["ok"], 1u);
    EXPECT_EQ(write_automation_counts({{"a_timeout", 1}})["failed"], 1u);
    EXPECT_EQ(write_automation_counts({{"nuke_fleet_fired", 2}})["ok"], 2u);
}

// The sum is 6,000,000,000, beyond the 4,294,967,295 a 32-bit count can hold. The total stays at
// that limit, where a plain 32-bit addition would wrap to 1,705,032,704.
TEST(AutomationCounts, TotalsStopAtTheLargestCount) {
    const json::Value out =
        write_automation_counts({{"a_confirmed", 3000000000u}, {"claim", 3000000000u}});
    EXPECT_EQ(out["ok"], std::numeric_limits<std::uint32_t>::max());
}

// The ids are given as b, a and come out as a, b. An automation without events keeps its place in
// the map.
TEST(AutomationCounts, MapByIdInByteOrder) {
    EXPECT_EQ(json::to_compact_text(automation_counts_map({})), "{}");
    const json::Value out = automation_counts_map({{"b", {{"claim", 1}}}, {"a", {}}});
    std::vector<std::string> ids;
    for (const auto& [id, value] : out.items())
        ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(out["b"], write_automation_counts({{"claim", 1}}));
}

// The totals have to be summed before sanitising removes names. "Claim_confirmed" is dropped from
// the events for its capital letter, yet its 2 still counts beside the 1 of "claim", giving 3.
TEST_F(DailyReport, SanitisedEventNamesStillCountInTheTotals) {
    Counts counts;
    counts.automations["workshop_upgrades"] = {{"Claim_confirmed", 2}, {"claim", 1}};
    const json::Value out = report(counts)["automations"]["workshop_upgrades"];
    EXPECT_EQ(out["ok"], 3u);
    EXPECT_EQ(json::to_compact_text(out["events"]), R"({"claim":1})");
}

// Sanitising changes the value in place. The second argument is the depth of the value passed in,
// so a whole report starts at 1.
TEST(SanitizeReport, KeysTextsAndDepth) {
    json::Value many = json::Value::object();
    for (int i = 0; i < 70; ++i)
        many[fmt::format("k{:02}", i)] = i;
    // Of the 70 keys k00 to k69 the first 64 in key order stay, so k63 is the last one left.
    sanitize_report_value(many, 1);
    EXPECT_EQ(many.size(), 64u);
    EXPECT_TRUE(many.contains("k63"));
    EXPECT_FALSE(many.contains("k64"));

    json::Value keys = json::Value::object();
    keys[std::string(48, 'a')] = 1;
    keys[std::string(49, 'b')] = 1;
    keys["with-dash"] = 1;
    keys["Upper"] = 1;
    keys[""] = 1;
    // A key may have up to 48 characters. The one with 49 goes, as do those with a dash or a
    // capital letter, and their values go with them.
    sanitize_report_value(keys, 1);
    EXPECT_EQ(json::to_compact_text(keys), "{\"" + std::string(48, 'a') + "\":1}");

    json::Value texts = json::Value::object();
    // The explicit length of 4 is needed, since a string built from the bare literal would end at
    // the first NUL. Both NULs are removed and the letters around them close up.
    texts["nul"] = std::string("a\0b\0", 4);
    std::string hundred;
    for (int i = 0; i < 100; ++i)
        hundred += "\xc3\xa9";
    texts["game"] = hundred;
    sanitize_report_value(texts, 1);
    EXPECT_EQ(texts["nul"], "ab");
    // The text has 100 characters of two bytes each. The 128 bytes that stay are 64 whole
    // characters, so the cut splits none.
    EXPECT_EQ(texts["game"].get<std::string>(), hundred.substr(0, 128));

    // {"a":{"a":{"a":{"a":{"a":{"a":[1]}}}}}}: the array sits at depth 7.
    json::Value deep =
        json::parse_json_value(R"({"a":{"a":{"a":{"a":{"a":{"a":[1],"n":2}}}}}})").value();
    // At depth 7 a container is replaced by null, but a plain value is kept: the array under "a"
    // goes while the number "n" beside it stays.
    sanitize_report_value(deep, 1);
    EXPECT_EQ(json::to_compact_text(deep), R"({"a":{"a":{"a":{"a":{"a":{"a":null,"n":2}}}}}})");
}

// Both flags need an exact match: dry_run has to be the JSON value true, not the text "true", and
// the backend name is compared with regard to case.
TEST_F(DailyReport, Features) {
    EXPECT_EQ(report()["features"]["dry_run"], false);
    set("dry_run", true);
    set("detector_backend", "legacy");
    EXPECT_EQ(report()["features"]["dry_run"], true);
    EXPECT_EQ(report()["features"]["legacy_chosen"], true);
    set("dry_run", "true");
    set("detector_backend", "Legacy");
    EXPECT_EQ(report()["features"]["dry_run"], false);
    EXPECT_EQ(report()["features"]["legacy_chosen"], false);

    // Fifty automations are switched on and the list stops at 48, taken in key order, so a48 and
    // a49 are missing. Each entry is the part of the setting's key between "automation." and
    // ".enabled".
    for (int i = 0; i < 50; ++i)
        set(fmt::format("automation.a{:02}.enabled", i).c_str(), true);
    const json::Value enabled = report()["features"]["enabled_automations"];
    ASSERT_EQ(enabled.size(), 48u);
    EXPECT_EQ(enabled[0], "a00");
    EXPECT_EQ(enabled[47], "a47");
}

// Sums the gems by type. The two real claims of the day give 6 + 6 = 12. The dry run of 9 and the
// claim of 5 from the day before are left out.
TEST_F(DailyReport, EarnedGems) {
    EXPECT_EQ(json::to_compact_text(report()["earned"]), "{}");
    claim("2026-08-26T01:00:00.000Z", "static", 6, 0);
    claim("2026-08-26T02:00:00.000Z", "static", 6, 0);
    claim("2026-08-26T03:00:00.000Z", "static", 9, 1);
    claim("2026-08-25T23:00:00.000Z", "static", 5, 0);
    EXPECT_EQ(json::to_compact_text(report()["earned"]), R"({"static":12})");
}

// A failing database must not stop the report. The rows are planted first, so that the empty list
// and the missing sum can come only from the failed reads.
TEST_F(DailyReport, FailedReadsGiveDefaults) {
    set("health_install_id", "kept");
    set("automation.a.enabled", true);
    claim("2026-08-26T01:00:00.000Z", "static", 6, 0);
    ASSERT_TRUE(database->run_holding_lock(
        [](sqlite3* connection) { test::install_read_fault(connection, 1); }));
    const json::Value out = report();
    ASSERT_TRUE(database->run_holding_lock(
        [](sqlite3* connection) { test::remove_read_fault(connection); }));
    EXPECT_EQ(json::to_compact_text(out["features"]["enabled_automations"]), "[]");
    // Null tells a failed read apart from a day without claims, which gives {}.
    EXPECT_TRUE(out["earned"].is_null());
    EXPECT_EQ(out["features"]["dry_run"], false);
}

// The first report makes the id and stores it, and later ones reuse it.
TEST_F(DailyReport, InstallId) {
    const std::string first = report()["install_id"].get<std::string>();
    EXPECT_EQ(report()["install_id"], first);
    EXPECT_EQ(db::get_setting(*database, "health_install_id").value(), json::Value(first));
    // Index 14 is the version digit of a UUID: eight digits, a dash, four digits and another dash
    // stand before it. A 4 marks a random one.
    EXPECT_EQ(first[14], '4');

    set("health_install_id", 5);
    // A stored value that is not a string counts as no id, so a new one is made and written over
    // it.
    const std::string replaced = report()["install_id"].get<std::string>();
    EXPECT_EQ(replaced.size(), 36u);
    EXPECT_NE(replaced, first);
    EXPECT_EQ(db::get_setting(*database, "health_install_id").value(), json::Value(replaced));

    set("health_install_id", "");
    // A stored string is reported as it stands and left in place, without a check of its form.
    EXPECT_EQ(report()["install_id"], "");
    EXPECT_EQ(db::get_setting(*database, "health_install_id").value(), json::Value(""));
}

// The source of random bytes is passed in, so its failure can be forced. Nothing may be stored
// then, or later reports would find that value and keep it instead of making a real id.
TEST_F(DailyReport, AFailingRandomSourceGivesNoIdAndStoresNothing) {
    const auto failing = [](std::span<std::uint8_t>) -> common::Result<void> {
        return common::fail("no entropy");
    };
    EXPECT_EQ(health_install_id(*database, failing), "");
    EXPECT_EQ(db::get_setting(*database, "health_install_id").value(), std::nullopt);
    EXPECT_EQ(health_install_id(*database).size(), 36u);  // the next report tries again
}

// Eight threads start on a store without an id. Finding no id and storing a new one therefore has
// to act as one step across threads, or two reports could give different ids.
TEST_F(DailyReport, ReportsBuiltAtOnceAgreeOnTheNewId) {
    std::vector<std::string> ids(8);
    std::vector<std::thread> threads;
    // The vector has its full size beforehand and each thread writes its own element, so the
    // threads need no lock among themselves. The index is captured by value because the loop goes
    // on changing it.
    for (std::size_t i = 0; i < ids.size(); ++i)
        threads.emplace_back([&, i] { ids[i] = report()["install_id"].get<std::string>(); });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 1u);
    EXPECT_EQ(ids[0].size(), 36u);
}

}  // namespace
}  // namespace corvane::health
