/*
 * Pins down how a claim event becomes a row in the claims table, how rows are listed, and how
 * moving_gem rows that lie close together in time are thinned out. The first tests call the
 * amount, timestamp and JSON functions directly. The fixture tests open a database on a clock they
 * can set, drive it through the claim functions and check the table with plain SQL through
 * SqliteFile. Raw SQL also plants rows that insert_claim would not write. Failure tests make a
 * trigger refuse a write, or break a read on the database's own connection, and then look at what
 * is left.
 */
#include "db/claims.hpp"

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "common/utc_time.hpp"
#include "support/sqlite_faults.hpp"
#include "support/sqlite_file.hpp"
#include "support/store_fixture.hpp"

namespace corvane::db {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using testing::StoreFixture;
using namespace std::chrono_literals;

// Unwraps the parse result without a check, so the text handed in must be valid JSON; the cases
// below vary the meaning, not the syntax.
json::Value parsed(std::string_view text) {
    return json::parse_json_value(text).value();
}

// Folds both outcomes into one string, so a single expected column can hold an amount such as "6"
// or a full error message.
std::string outcome_text(const common::Result<std::int64_t>& outcome) {
    return outcome ? std::to_string(*outcome) : outcome.error();
}

// The two instants lie one millisecond apart, on either side of the UTC midnight at which the
// static_gem default goes from 5 to 6.
constexpr const char* kBefore = "2026-08-25T23:59:59.999Z";
constexpr const char* kFrom = "2026-08-26T00:00:00Z";

TEST(ClaimGemAmount, Rules) {
    struct Case {
        std::string claim;  // JSON object text
        std::string automation;
        bool dry_run;
        std::string timestamp;
        std::string expected;
    };
    const std::string bad = "gem_amount must be a non-negative integer";
    // With no amount, or null, the automation's default applies: 2 for moving_gem, 0 for
    // claim_daily_gems, 5 or 6 by date for static_gem. An unreadable timestamp matters only where
    // the date decides, and not in a dry run, which yields 0. An explicit amount must be a JSON
    // integer from 0 to 9223372036854775807, so 2.0, true and that limit plus one are refused. An
    // explicit static_gem 5 becomes 6 from the cutoff when the template is one of the two names
    // that do so here; with another template, none, or a number as template it stays 5.
    const std::vector<Case> cases = {
        {"{}", "static_gem", false, kBefore, "5"},
        {R"({"gem_amount":null})", "static_gem", false, kFrom, "6"},
        {"{}", "moving_gem", false, "any", "2"},
        {"{}", "claim_daily_gems", false, "garbage", "0"},
        {"{}", "static_gem", false, "garbage", "Invalid claim timestamp: garbage"},
        {"{}", "static_gem", true, "garbage", "0"},
        {R"({"gem_amount":4})", "static_gem", true, kFrom, "0"},
        {R"({"gem_amount":"4"})", "other", false, kFrom, bad},
        {R"({"gem_amount":-1})", "other", false, kFrom, bad},
        {R"({"gem_amount":2.0})", "other", false, kFrom, bad},
        {R"({"gem_amount":9223372036854775808})", "other", false, kFrom, bad},
        {R"({"gem_amount":true})", "other", false, kFrom, bad},
        {R"({"gem_amount":[]})", "other", false, kFrom, bad},
        {R"({"gem_amount":{}})", "other", false, kFrom, bad},
        {R"({"gem_amount":"4"})", "other", true, kFrom, bad},  // checked before the dry run
        {R"({"gem_amount":9223372036854775807})", "other", false, kFrom, "9223372036854775807"},
        {R"({"gem_amount":3})", "static_gem", false, kFrom, "3"},
        {R"({"gem_amount":5,"template":"Claim Gems Home"})", "static_gem", false, kFrom, "6"},
        {R"({"gem_amount":5,"template":"Static Gem Claim Button"})", "static_gem", false, kBefore,
         "5"},
        {R"({"gem_amount":5,"template":"Static Gem Claim Button"})", "static_gem", false,
         "2026-08-26T00:00:00.001Z", "6"},
        {R"({"gem_amount":5,"template":"Other"})", "static_gem", false, kFrom, "5"},
        {R"({"gem_amount":5})", "static_gem", false, kFrom, "5"},
        {R"({"gem_amount":5,"template":7})", "static_gem", false, kFrom, "5"},
        {R"({"gem_amount":5,"template":"Claim Gems Home"})", "static_gem", false, "bad",
         "Invalid claim timestamp: bad"},
        {R"({"gem_amount":5,"template":"Claim Gems Home"})", "moving_gem", false, kFrom, "5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.claim + " " + c.automation + " " + c.timestamp);
        EXPECT_EQ(
            outcome_text(claim_gem_amount(parsed(c.claim), c.automation, c.timestamp, c.dry_run)),
            c.expected);
    }
}

TEST(DefaultGemAmount, CutoffInUtc) {
    EXPECT_EQ(default_gem_amount("static_gem", kBefore, false).value(), 5);
    EXPECT_EQ(default_gem_amount("static_gem", kFrom, false).value(), 6);
    // Two o'clock on the 26th at +03:00 is 23:00 UTC on the 25th, so the offset has to be applied
    // before the cutoff is compared. Going by the date as written would give 6.
    EXPECT_EQ(default_gem_amount("static_gem", "2026-08-26T02:00:00+03:00", false).value(), 5);
    EXPECT_EQ(default_gem_amount("static_gem", kFrom, true).value(), 0);
}

TEST(ParseClaimTimestamp, FormsAndMessage) {
    using namespace std::chrono;
    const auto utc = [](int h, int m, int s) {
        return sys_days{year{2026} / 8 / 26} + hours{h} + minutes{m} + seconds{s};
    };
    EXPECT_EQ(parse_claim_timestamp("2026-08-26T09:15:02.481Z").value(), utc(9, 15, 2) + 481ms);
    EXPECT_EQ(parse_claim_timestamp("2026-08-26t09:15:02Z").value(), utc(9, 15, 2));
    // The offset is taken off, so 09:15:02+02:00 becomes 07:15:02 UTC. A space may stand in place
    // of the T.
    EXPECT_EQ(parse_claim_timestamp("2026-08-26 09:15:02+02:00").value(), utc(7, 15, 2));
    // A time without an offset is read as UTC, not as the machine's local time, so the result does
    // not depend on where the test runs.
    EXPECT_EQ(parse_claim_timestamp("2026-01-02 03:04:05").value(),
              sys_days{year{2026} / 1 / 2} + 3h + 4min + 5s);
    // Twelve fraction digits are accepted, but the result stops at nanoseconds, so the trailing
    // 123 is lost.
    EXPECT_EQ(parse_claim_timestamp("2026-01-02T03:04:05.123456789123").value(),
              sys_days{year{2026} / 1 / 2} + 3h + 4min + 5s + 123456789ns);
    EXPECT_EQ(parse_claim_timestamp("02/01/2026").error(), "Invalid claim timestamp: 02/01/2026");
    EXPECT_EQ(parse_claim_timestamp("").error(), "Invalid claim timestamp: ");
    // The shape is right, but February has no 30th day: the calendar is checked as well as the
    // format.
    EXPECT_FALSE(parse_claim_timestamp("2026-02-30T00:00:00Z"));
}

TEST(ClaimRecordJson, TenKeysNullForAbsent) {
    // The values go in by position: id, timestamp, automation_name, gem_type, template, x, y,
    // confidence, dry_run, gem_amount. The empty braces leave template without a value, and it
    // must still appear as null instead of dropping out of the object.
    const ClaimRecord record{
        1, "2026-08-26T09:15:02.481Z", "moving_gem", "moving", {}, 540, 1200, 0.91, false, 2};
    // Comparing the whole text also fixes the key order, which is alphabetical and not that of the
    // struct.
    EXPECT_EQ(json::to_compact_text(claim_record_json(record)),
              R"({"automation_name":"moving_gem","confidence":0.91,"dry_run":false,)"
              R"("gem_amount":2,"gem_type":"moving","id":1,"template":null,)"
              R"("timestamp":"2026-08-26T09:15:02.481Z","x":540,"y":1200})");
}

// Gives each test its own database, a clock that stands at 2026-08-26T09:15:02.481Z until at()
// moves it, and a direct SQL view of the same file.
class ClaimStore : public ::testing::Test {
protected:
    ClaimStore() : database(store.open()), file(store.file) {}

    // Throws because ASSERT needs a function that returns void; GoogleTest reports the exception
    // as a failure of the running test. Tests that expect a refusal call insert_claim themselves.
    ClaimRecord insert(std::string_view event) {
        auto record = insert_claim(*database, parsed(event));
        if (!record)
            throw std::runtime_error(record.error());
        return *record;
    }
    // The fake clock at the reference instant plus `offset`.
    void at(common::Duration offset) {
        store.clock->set_wall(testing::reference_instant() + offset);
    }
    // SqliteFile hands values back as text, so counts are compared with strings such as "3".
    std::string count() const { return *file.value("SELECT COUNT(*) FROM claims"); }
    // Writes past insert_claim, so the caller picks the timestamp and no earlier moving_gem row is
    // replaced. The clean-up tests need this, since insert_claim would already thin out close rows
    // before the clean-up saw them.
    void raw_claim(std::string_view timestamp, std::string_view automation = "moving_gem",
                   int dry_run = 0) const {
        file.exec(
            "INSERT INTO claims (timestamp, automation_name, gem_type, dry_run, gem_amount) "
            "VALUES ('" +
            std::string(timestamp) + "', '" + std::string(automation) + "', 'g', " +
            std::to_string(dry_run) + ", 2)");
    }

    // Declaration order matters here: database is opened from store, and file takes its path from
    // store after open() has run. Destruction goes the other way, so file goes first and store
    // last.
    StoreFixture store;
    std::shared_ptr<Database> database;
    test::SqliteFile file;
};

TEST_F(ClaimStore, InsertStampsReadsKeysAndEqualsTheListedRow) {
    // The event carries no timestamp; the row takes the clock's instant, down to the millisecond.
    const ClaimRecord record =
        insert(R"({"event":"claim","automation":"moving_gem","gem_type":"moving","x":540,"y":1200,)"
               R"("confidence":0.91,"dry_run":false})");
    EXPECT_EQ(json::to_compact_text(claim_record_json(record)),
              R"({"automation_name":"moving_gem","confidence":0.91,"dry_run":false,)"
              R"("gem_amount":2,"gem_type":"moving","id":1,"template":null,)"
              R"("timestamp":"2026-08-26T09:15:02.481Z","x":540,"y":1200})");
    // The returned record has to equal what a fresh read gives, id and confidence included. A
    // limit of -1 means no limit.
    EXPECT_EQ(list_claims(*database, -1, 0).value(), std::vector<ClaimRecord>{record});
}

TEST_F(ClaimStore, EventKeysOfTheWrongKind) {
    struct Case {
        std::string event;
        Rows stored;  // automation_name, gem_type, template, x, y, confidence, dry_run
    };
    // A key of the wrong kind falls back here instead of failing the insert: names become
    // "unknown", template and coordinates NULL, dry_run 0. Coordinates must be JSON integers that
    // fit 32 bits, so 12.0, "12" and 3000000000 are dropped while -2147483648 and 2147483647 are
    // kept. Confidence does take an integer, and 1 is stored as 1.0.
    const std::vector<Case> cases = {
        {R"({"gem_amount":0})", {{"unknown", "unknown", "NULL", "NULL", "NULL", "NULL", "0"}}},
        {R"({"automation":7,"gem_type":null,"template":3,"x":12.0,"y":"12","gem_amount":0})",
         {{"unknown", "unknown", "NULL", "NULL", "NULL", "NULL", "0"}}},
        {R"({"automation":"a","gem_type":"b","template":"t","x":3000000000,"y":-5,)"
         R"("confidence":1,"dry_run":"yes"})",
         {{"a", "b", "t", "NULL", "-5", "1.0", "0"}}},
        {R"({"automation":"a","gem_type":"b","x":-2147483648,"y":2147483647,"dry_run":true})",
         {{"a", "b", "NULL", "-2147483648", "2147483647", "NULL", "1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        // The query below reads the whole table, so the previous case's row has to go first.
        file.exec("DELETE FROM claims");
        insert(c.event);
        EXPECT_EQ(file.rows("SELECT automation_name, gem_type, template, x, y, confidence, "
                            "dry_run FROM claims"),
                  c.stored);
    }
}

TEST_F(ClaimStore, StoredAmounts) {
    EXPECT_EQ(insert(R"({"automation":"static_gem","gem_amount":3})").gem_amount, 6);
    // A dry run stores 0 in place of the 4 that the event names.
    EXPECT_EQ(insert(R"({"automation":"static_gem","gem_amount":4,"dry_run":true})").gem_amount, 0);
    EXPECT_EQ(insert(R"({"automation":"claim_daily_gems"})").gem_amount, 0);
    EXPECT_EQ(file.rows("SELECT gem_amount FROM claims ORDER BY id"), (Rows{{"6"}, {"0"}, {"0"}}));

    // Records the SQL run on the database's own connection from here on, to show that a bad amount
    // is refused before a transaction is even opened.
    std::vector<std::string> statements;
    ASSERT_TRUE(database->run_holding_lock(
        [&](sqlite3* connection) { test::record_statements(connection, &statements); }));
    auto refused =
        insert_claim(*database, parsed(R"({"automation":"static_gem","gem_amount":-1})"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "gem_amount must be a non-negative integer");
    EXPECT_TRUE(statements.empty());  // not even a BEGIN
    EXPECT_EQ(count(), "3");
}

TEST_F(ClaimStore, MovingGemReplacementWindow) {
    // Each pair holds the time between two claims and the rows left after the second. At 100 s and
    // 179 s the second replaces the first and 1 row is left; at 181 s and 200 s both stay.
    const std::vector<std::pair<common::Duration, std::string>> cases = {
        {100s, "1"}, {179s, "1"}, {181s, "2"}, {200s, "2"}};
    for (const auto& [apart, rows] : cases) {
        SCOPED_TRACE(apart.count());
        file.exec("DELETE FROM claims");
        // A new capture for each case, so that a message from an earlier replacement cannot count
        // for this one.
        common::LogCapture log;
        at(0s);
        insert(R"({"automation":"moving_gem"})");
        at(apart);
        const ClaimRecord second = insert(R"({"automation":"moving_gem"})");
        EXPECT_EQ(count(), rows);
        // The newest row must be the second claim: a replacement removes the older row and keeps
        // the new one.
        EXPECT_EQ(list_claims(*database, 1, 0).value().front(), second);
        // Checks both directions: the message has to be there when a row was removed and absent
        // when both were kept.
        EXPECT_EQ(log.contains(common::LogLevel::info, "app_lib::db",
                               "[dedup] Removed previous moving_gem claim"),
                  rows == "1");
    }
}

TEST_F(ClaimStore, DryRunMovingClaimsNeitherReplaceNorAreReplaced) {
    insert(R"({"automation":"moving_gem"})");
    at(10s);
    insert(R"({"automation":"moving_gem","dry_run":true})");
    at(20s);
    insert(R"({"automation":"moving_gem","dry_run":true})");
    // The dry runs at 10 s and 20 s leave the real claim and each other alone, although they are
    // well inside the replacement window.
    EXPECT_EQ(count(), "3");
    // This real claim comes 30 s after the first real one and replaces it, passing over the two
    // newer dry runs between them. In order of time, dry run, dry run and real claim remain: 1, 1,
    // 0.
    at(30s);
    insert(R"({"automation":"moving_gem"})");
    EXPECT_EQ(file.rows("SELECT dry_run FROM claims ORDER BY timestamp"),
              (Rows{{"1"}, {"1"}, {"0"}}));
}

TEST_F(ClaimStore, StoredMovingClaimInTheFutureIsReplaced) {
    // Lies almost three hours ahead of the test clock, so its age at the insert is negative. That
    // counts as inside the window, and the new claim replaces it.
    raw_claim("2026-08-26T12:00:00.000Z");
    insert(R"({"automation":"moving_gem"})");
    EXPECT_EQ(file.rows("SELECT timestamp FROM claims"), (Rows{{"2026-08-26T09:15:02.481Z"}}));
}

TEST_F(ClaimStore, FailingInsertRollsTheReplacementBack) {
    insert(R"({"automation":"moving_gem"})");
    test::install_failing_trigger(file.handle(), test::SqlWrite::insert, "claims", "boom");
    // Thirty seconds is inside the window, so a successful insert would have removed the first
    // claim. The trigger refuses the new row, and the old one must then still be there: removal
    // and insert stand or fall together.
    at(30s);
    auto failed = insert_claim(*database, parsed(R"({"automation":"moving_gem"})"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "boom");
    EXPECT_EQ(file.rows("SELECT timestamp FROM claims"), (Rows{{"2026-08-26T09:15:02.481Z"}}));
}

TEST_F(ClaimStore, ClaimWithSettingStoresBothOrNeither) {
    const std::string key = "automation.claim_daily_gems.progress.SIM123";
    const json::Value event =
        parsed(R"({"event":"claim","automation":"claim_daily_gems","gem_type":"daily_gems",)"
               R"("template":"daily_free_offer.png","gem_amount":60,"dry_run":false})");
    const json::Value proof = parsed(R"({"checkpoint":"consumed","gem_amount":60})");
    struct Case {
        std::string name;
        std::string failing_table;  // empty: nothing fails
        std::string error;          // empty: stored
    };
    // Each of the two writes is refused in turn, so the test holds whichever of them runs first.
    const std::vector<Case> cases = {
        {"both stored", "", ""},
        {"the claim row refused", "claims", "claims full"},
        {"the setting refused", "settings", "settings full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        file.exec("DELETE FROM claims; DELETE FROM settings WHERE key = '" + key + "';");
        // Keeps the trigger's name for the DROP below; it stays empty in the case where nothing
        // fails.
        std::string trigger;
        if (!c.failing_table.empty())
            trigger = std::string(test::install_failing_trigger(
                file.handle(), test::SqlWrite::insert, c.failing_table, c.error));

        auto stored = insert_claim_with_setting(*database, event, key, proof);

        // The trigger is stored in the database and would outlast its case: the one on claims,
        // left in place, could refuse the claim row of the third case too.
        if (!trigger.empty())
            file.exec("DROP TRIGGER " + trigger);
        if (c.error.empty()) {
            ASSERT_TRUE(stored) << stored.error();
            EXPECT_EQ(list_claims(*database, 1, 0).value(), std::vector<ClaimRecord>{*stored});
            EXPECT_EQ(stored->gem_amount, 60);
            EXPECT_EQ(file.value("SELECT value_json FROM settings WHERE key = '" + key + "'"),
                      json::to_compact_text(proof));
        } else {
            ASSERT_FALSE(stored);
            EXPECT_EQ(stored.error(), c.error);
            // Both tables are checked whichever write was refused, since neither a claim without
            // its setting nor a setting without its claim may be left behind.
            EXPECT_EQ(count(), "0");
            EXPECT_EQ(file.value("SELECT value_json FROM settings WHERE key = '" + key + "'"),
                      std::nullopt);
        }
    }
}

TEST_F(ClaimStore, ClaimWithSettingReplacesTheStoredValue) {
    const std::string key = "automation.claim_daily_gems.progress.";
    // Puts an older value under the same key. The new value must take its place, and a second row
    // under that key would show up in the check below.
    file.exec("INSERT INTO settings (key, value_json) VALUES ('" + key +
              R"(', '{"checkpoint":"reward_tapped"}'))");
    auto stored = insert_claim_with_setting(
        *database, parsed(R"({"automation":"claim_daily_gems","gem_type":"daily_gems"})"), key,
        parsed(R"({"checkpoint":"consumed"})"));
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(file.rows("SELECT value_json FROM settings WHERE key = '" + key + "'"),
              (Rows{{R"({"checkpoint":"consumed"})"}}));
    EXPECT_EQ(count(), "1");
}

TEST_F(ClaimStore, ListNewestFirstWithLimitAndOffset) {
    // Inserted out of time order on purpose: newest id first would give 00, 03, 01, 02, so the
    // expected 03, 02, 01, 00 can come only from sorting by timestamp.
    for (const char* ts : {"2026-08-26T09:00:02.000Z", "2026-08-26T09:00:01.000Z",
                           "2026-08-26T09:00:03.000Z", "2026-08-26T09:00:00.000Z"}) {
        raw_claim(ts, "static_gem");
    }
    // Reduces each record to its seconds, the two characters at index 17 of the timestamp. A
    // failed read comes back as a one-element list with the error text, so the comparison prints
    // the reason.
    const auto timestamps = [&](std::int64_t limit, std::int64_t offset) {
        std::vector<std::string> out;
        auto records = list_claims(*database, limit, offset);
        if (!records)
            return std::vector<std::string>{records.error()};
        for (const auto& record : *records) {
            out.push_back(record.timestamp.substr(17, 2));
        }
        return out;
    };
    EXPECT_EQ(timestamps(10, 0), (std::vector<std::string>{"03", "02", "01", "00"}));
    EXPECT_EQ(timestamps(2, 1), (std::vector<std::string>{"02", "01"}));
    // A negative limit lifts the limit, but the offset still applies and skips the newest row. A
    // limit of 0, by contrast, gives an empty list and no error.
    EXPECT_EQ(timestamps(-1, 1), (std::vector<std::string>{"02", "01", "00"}));
    EXPECT_EQ(timestamps(0, 0), (std::vector<std::string>{}));
}

TEST_F(ClaimStore, ListReadingRules) {
    file.exec(
        "INSERT INTO claims (id, timestamp, automation_name, gem_type, template, x, y, "
        "confidence, dry_run, gem_amount) VALUES (7, 't', 'a', 'g', NULL, NULL, NULL, NULL, 2, 0)");
    // A stored dry_run of 2 reads as true, so any non-zero integer need not be exactly 1, and NULL
    // columns become empty optionals.
    EXPECT_EQ(list_claims(*database, -1, 0).value(),
              (std::vector<ClaimRecord>{{7, "t", "a", "g", {}, {}, {}, {}, true, 0}}));

    // Neither value can be read as a coordinate: 3000000000 does not fit 32 bits, and '12' is
    // swapped for 'twelve' below because SQLite would turn it into the integer 12. Each gets a
    // fresh database.
    for (const char* bad : {"3000000000", "'12'"}) {
        SCOPED_TRACE(bad);
        StoreFixture other;
        auto other_db = other.open();
        test::SqliteFile other_file(other.file);
        // A column of INTEGER affinity keeps a text that does not look like a number.
        other_file.exec(std::string("INSERT INTO claims (timestamp, automation_name, gem_type, x, "
                                    "gem_amount) VALUES ('t', 'a', 'g', ") +
                        (std::string(bad) == "'12'" ? "'twelve'" : bad) + ", 0)");
        // A readable row that sorts ahead of the bad one. The list must still fail as a whole
        // instead of returning the rows it could read.
        other_file.exec(
            "INSERT INTO claims (timestamp, automation_name, gem_type, gem_amount) "
            "VALUES ('u', 'a', 'g', 0)");
        EXPECT_FALSE(list_claims(*other_db, -1, 0));
    }
}

// Moving-gem clean-up.
TEST_F(ClaimStore, CleanupDeletesAllButTheLastOfEachCloseRun) {
    // The gaps are 100 s, 100 s and 300 s. Each claim is compared with its neighbour, so the first
    // goes although it is 200 s older than the third; the third survives because the next one is
    // 300 s away.
    for (const char* ts : {"2026-08-26T09:00:00Z", "2026-08-26T09:01:40Z", "2026-08-26T09:03:20Z",
                           "2026-08-26T09:08:20Z"}) {
        raw_claim(ts);
    }
    // Ten seconds after the first claim, but of another automation: it is neither deleted nor
    // counted, so total_before is 4 and not 5.
    raw_claim("2026-08-26T09:00:10Z", "static_gem");
    EXPECT_EQ(json::to_compact_text(dedup_moving_gem_claims(*database, 180).value()),
              R"({"deleted":2,"kept":2,"total_before":4})");
    EXPECT_EQ(file.rows("SELECT timestamp FROM claims WHERE automation_name = 'moving_gem' "
                        "ORDER BY timestamp"),
              (Rows{{"2026-08-26T09:03:20Z"}, {"2026-08-26T09:08:20Z"}}));
}

TEST_F(ClaimStore, CleanupPairRules) {
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, int>> claims;  // timestamp, dry_run
        std::string answer;
    };
    // A gap below 180 s deletes the earlier claim of the pair, and 180 s itself is the first gap
    // that keeps both. The case across a whole second runs from 00.999 to 180.998, which is
    // 179.999 s; subtracting the whole seconds alone would give 180 and wrongly keep the pair. Dry
    // runs are thinned out here, unlike in insert_claim.
    const std::vector<Case> cases = {
        {"exactly 180 s",
         {{"2026-08-26T09:00:00Z", 0}, {"2026-08-26T09:03:00Z", 0}},
         R"({"deleted":0,"kept":2,"total_before":2})"},
        {"179.9 s counts as 179",
         {{"2026-08-26T09:00:00.000Z", 0}, {"2026-08-26T09:02:59.900Z", 0}},
         R"({"deleted":1,"kept":1,"total_before":2})"},
        {"179.999 s",
         {{"2026-08-26T09:00:00.000Z", 0}, {"2026-08-26T09:02:59.999Z", 0}},
         R"({"deleted":1,"kept":1,"total_before":2})"},
        {"180.001 s",
         {{"2026-08-26T09:00:00.000Z", 0}, {"2026-08-26T09:03:00.001Z", 0}},
         R"({"deleted":0,"kept":2,"total_before":2})"},
        {"179.999 s across a whole second",
         {{"2026-08-26T09:00:00.999Z", 0}, {"2026-08-26T09:03:00.998Z", 0}},
         R"({"deleted":1,"kept":1,"total_before":2})"},
        // 550 years apart: more nanoseconds than a 64-bit integer holds.
        {"the earliest and latest years an import accepts",
         {{"1700-01-01T00:00:00Z", 0}, {"2250-01-01T00:00:00Z", 0}},
         R"({"deleted":0,"kept":2,"total_before":2})"},
        {"dry runs take part",
         {{"2026-08-26T09:00:00Z", 1}, {"2026-08-26T09:00:10Z", 1}},
         R"({"deleted":1,"kept":1,"total_before":2})"},
        {"unparsable pair",
         {{"2026-01-02 03:04:05", 0}, {"2026-01-02T03:04:06Z", 0}},
         R"({"deleted":0,"kept":2,"total_before":2})"},
        {"one claim", {{"2026-08-26T09:00:00Z", 0}}, R"({"deleted":0,"kept":1,"total_before":1})"},
        {"no claim", {}, R"({"deleted":0,"kept":0,"total_before":0})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        file.exec("DELETE FROM claims");
        for (const auto& [timestamp, dry_run] : c.claims)
            raw_claim(timestamp, "moving_gem", dry_run);
        common::LogCapture log;
        EXPECT_EQ(json::to_compact_text(dedup_moving_gem_claims(*database, 180).value()), c.answer);
        // The clean-up reports through its returned counts and logs nothing under this name,
        // unlike the replacement done on insert.
        EXPECT_TRUE(log.lines_of("app_lib::db").empty());
    }
}

// 1,201 claims a second apart: 1,200 marked ids in chunks of 500, 500 and 200.
class CleanupChunks : public ClaimStore {
protected:
    CleanupChunks() {
        // Counting i from 0 to 1200 gives ids 1 to 1201, with id 1 at midnight and id 1201 twenty
        // minutes later. Neighbours are one second apart, so only the last one escapes the
        // clean-up.
        file.exec(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) "
            "INSERT INTO claims (id, timestamp, automation_name, gem_type, gem_amount) "
            "SELECT i + 1, strftime('%Y-%m-%dT%H:%M:%fZ', '2026-08-26T00:00:00', '+' || i || "
            "' seconds'), 'moving_gem', 'moving', 2 FROM n");
        // EXPECT is used because ASSERT cannot stand in a constructor. Recording starts after the
        // rows are in, so the tests see the statements of the clean-up.
        EXPECT_TRUE(database->run_holding_lock(
            [&](sqlite3* connection) { test::record_statements(connection, &statements); }));
    }
    std::vector<std::string> statements;
};

TEST_F(CleanupChunks, DeletesInChunksOfFiveHundredInOneTransaction) {
    EXPECT_EQ(json::to_compact_text(dedup_moving_gem_claims(*database, 180).value()),
              R"({"deleted":1200,"kept":1,"total_before":1201})");
    std::vector<std::string> shapes;
    for (const auto& sql : statements) {
        if (sql.starts_with("DELETE")) {
            const auto placeholders = std::count(sql.begin(), sql.end(), '?');
            // Ties the separator to the count: a list of several placeholders must be joined by ",
            // ".
            EXPECT_EQ(sql.find("?, ?") != std::string::npos, placeholders > 1);
            shapes.push_back("DELETE " + std::to_string(placeholders));
        } else if (!sql.starts_with("SELECT")) {
            // Reads are left out, but any other statement is kept as it is, so a stray ROLLBACK or
            // a second BEGIN would break the comparison below.
            shapes.push_back(sql);
        }
    }
    EXPECT_EQ(shapes, (std::vector<std::string>{"BEGIN DEFERRED", "DELETE 500", "DELETE 500",
                                                "DELETE 200", "COMMIT"}));
    EXPECT_EQ(count(), "1");
}

TEST_F(CleanupChunks, FailureInTheLastChunkRollsEveryDeletionBack) {
    // With ids taken in order, 1100 falls in the third chunk, after 1,000 rows have been deleted.
    // Those deletions must come back as well, hence the count of 1201.
    test::install_failing_trigger(file.handle(), test::SqlWrite::delete_rows, "claims",
                                  "delete refused", "OLD.id = 1100");
    auto outcome = dedup_moving_gem_claims(*database, 180);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "delete refused");
    EXPECT_EQ(count(), "1201");
}

TEST_F(CleanupChunks, FailedReadFailsAndDeletesNothing) {
    ASSERT_TRUE(database->run_holding_lock(
        [](sqlite3* connection) { test::install_read_fault(connection, 2000); }));
    auto outcome = dedup_moving_gem_claims(*database, 180);
    // The fault is taken off before the checks that can end the test, so it does not stay on the
    // connection when one of them fails.
    ASSERT_TRUE(database->run_holding_lock(
        [](sqlite3* connection) { test::remove_read_fault(connection); }));
    ASSERT_FALSE(outcome);
    // This is SQLite's own text for SQLITE_INTERRUPT. A read that breaks off must be reported and
    // not taken for the end of the rows, or the clean-up would work from a partial list.
    EXPECT_EQ(outcome.error(), "interrupted");
    EXPECT_EQ(count(), "1201");
}

}  // namespace
}  // namespace corvane::db
