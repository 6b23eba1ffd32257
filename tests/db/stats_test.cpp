/*
 * Checks the totals computed from the claims table: claim_stats gives counts and gem sums,
 * overall, by automation and for the last 24 hours, and daily_gem_totals gives the sums of one day
 * by gem type. Rows are inserted with raw SQL through a second connection, so that a test can
 * choose the time, the amount and the dry-run mark. The limits get as much attention as the plain
 * sums: saturation at the 64-bit range, cut and repaired type names, the cap on types, and queries
 * that fail part-way.
 */
#include "db/stats.hpp"

#include <sqlite3.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/sqlite_faults.hpp"
#include "support/sqlite_file.hpp"
#include "support/store_fixture.hpp"

namespace corvane::db {
namespace {

using testing::StoreFixture;

// The store has to be declared first, because the other two members are opened from it and members
// are initialised in the order of declaration. They are also destroyed before it.
class Stats : public ::testing::Test {
protected:
    Stats() : database(store.open()), file(store.file) {}

    // A claim stored with raw SQL; the reference instant is 2026-08-26T09:15:02.481Z.
    void claim(std::string_view automation, std::string_view timestamp, std::int64_t amount,
               int dry_run = 0, std::string_view gem_type = "g") const {
        // The texts are put between quotes as given, so callers must keep single quotes out of
        // them.
        file.exec(
            "INSERT INTO claims (timestamp, automation_name, gem_type, dry_run, gem_amount) "
            "VALUES ('" +
            std::string(timestamp) + "', '" + std::string(automation) + "', '" +
            std::string(gem_type) + "', " + std::to_string(dry_run) + ", " +
            std::to_string(amount) + ")");
    }
    // This unwraps the result, so it suits tests that expect success; the failure tests call
    // claim_stats themselves.
    std::string stats_text() const { return json::to_compact_text(claim_stats(*database).value()); }

    StoreFixture store;
    std::shared_ptr<Database> database;
    test::SqliteFile file;
};

TEST_F(Stats, EmptyTable) {
    // With no rows all eight keys are still present, and the sums are 0 and not null, which is
    // what a plain SQL SUM gives for no rows.
    EXPECT_EQ(stats_text(),
              R"({"last_24h":0,"last_24h_gems":0,"last_24h_per_automation":{},)"
              R"("last_24h_per_automation_gems":{},"per_automation":{},"per_automation_gems":{},)"
              R"("total_claims":0,"total_gems":0})");
}

TEST_F(Stats, AllEightKeysOnASeededTable) {
    claim("static_gem", "2026-08-26T09:00:00.000Z", 6);
    claim("static_gem", "2026-08-26T09:10:00.000Z", 0, /*dry_run=*/1);  // recent dry run
    claim("static_gem", "2026-08-20T09:00:00.000Z", 5);                 // old
    claim("moving_gem", "2026-08-25T09:15:02.481Z", 2);                 // exactly 24 h old
    claim("moving_gem", "2026-08-26T11:15:02.481Z", 2);                 // two hours ahead
    claim("claim_weekly_gems", "not a time", 50);                       // unreadable time
    claim("claim_daily_missions", "2026-08-26T08:00:00.000Z", 7);
    // Seven rows give total_claims 6 because the dry run is left out, while per_automation counts
    // it and shows 3 for static_gem. total_gems is 11 + 4 + 50 = 65: the 7 of claim_daily_missions
    // appears in its own entry but not in the gem totals. For the last day, only one of the two
    // moving_gem rows counts, so the gems are 6 + 2 = 8.
    EXPECT_EQ(
        stats_text(),
        R"({"last_24h":3,"last_24h_gems":8,)"
        R"("last_24h_per_automation":{"claim_daily_missions":1,"moving_gem":1,"static_gem":2},)"
        R"("last_24h_per_automation_gems":{"claim_daily_missions":7,"moving_gem":2,"static_gem":6},)"
        R"("per_automation":{"claim_daily_missions":1,"claim_weekly_gems":1,"moving_gem":2,"static_gem":3},)"
        R"("per_automation_gems":{"claim_daily_missions":7,"claim_weekly_gems":50,"moving_gem":4,"static_gem":11},)"
        R"("total_claims":6,"total_gems":65})");
}

// Amounts up to the largest 64-bit integer are valid; their totals saturate instead of wrapping.
TEST_F(Stats, GemTotalsSaturate) {
    // Two automations hold one largest amount each, so neither stored sum overflows and the
    // saturation has to happen when the automations are added up.
    claim("static_gem", "2026-08-26T09:00:00.000Z", INT64_MAX);
    claim("moving_gem", "2026-08-26T09:00:00.000Z", INT64_MAX);
    const auto stats = claim_stats(*database).value();
    EXPECT_EQ(stats["total_gems"], json::json_signed(INT64_MAX));
    EXPECT_EQ(stats["last_24h_gems"], json::json_signed(INT64_MAX));
    EXPECT_EQ(stats["last_24h"], json::json_signed(2));
    // The total saturates at both ends, adds negative sums as they are (5 - 7 = -2) and ignores
    // names that are not gem automations.
    EXPECT_EQ(gem_automation_total({{"static_gem", 5}, {"moving_gem", -7}}), -2);
    EXPECT_EQ(gem_automation_total({{"static_gem", INT64_MIN}, {"moving_gem", -1}}), INT64_MIN);
    EXPECT_EQ(gem_automation_total({{"other", 5}}), 0);
}

// SQLite's SUM fails with "integer overflow" past the 64-bit range; the stored sums saturate.
TEST_F(Stats, StoredSumsSaturateNearTheLimit) {
    struct Case {
        std::string name;
        std::vector<std::int64_t> amounts;
        std::int64_t sum;
    };
    // The cases sit on both sides of the limit. Half the largest, rounded down, plus one, taken
    // twice, is one too many and saturates; the last pair adds up to the largest exactly. The case
    // with zero must stay one below, which catches a sum that is clamped too early.
    const std::vector<Case> cases = {
        {"largest and one", {INT64_MAX, 1}, INT64_MAX},
        {"one below the largest and one", {INT64_MAX - 1, 1}, INT64_MAX},
        {"largest twice", {INT64_MAX, INT64_MAX}, INT64_MAX},
        {"two halves just past the largest", {INT64_MAX / 2 + 1, INT64_MAX / 2 + 1}, INT64_MAX},
        {"one below the largest and zero", {INT64_MAX - 1, 0}, INT64_MAX - 1},
        {"the largest exactly", {INT64_MAX / 2, INT64_MAX / 2 + 1}, INT64_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs an empty table, since the sums cover all stored rows.
        file.exec("DELETE FROM claims");
        for (const auto amount : c.amounts)
            claim("static_gem", "2026-08-26T09:00:00.000Z", amount, 0, "static");
        auto stats = claim_stats(*database);
        ASSERT_TRUE(stats) << stats.error();
        EXPECT_EQ((*stats)["per_automation_gems"]["static_gem"], json::json_signed(c.sum));
        EXPECT_EQ((*stats)["last_24h_per_automation_gems"]["static_gem"], json::json_signed(c.sum));
        EXPECT_EQ((*stats)["total_gems"], json::json_signed(c.sum));
        auto totals = daily_gem_totals(*database, "2026-08-26");
        ASSERT_TRUE(totals) << totals.error();
        // The text comparison checks every digit; a sum passed through a double could not keep
        // INT64_MAX - 1.
        EXPECT_EQ(json::to_compact_text(*totals), R"({"static":)" + std::to_string(c.sum) + "}");
    }
}

TEST(AutomationMaps, NameMetAgainReplaces) {
    // The second row for a replaces the first and is not added to it: 3 and 30, not 4 and 40.
    const std::vector<AutomationTotal> rows = {{"a", 1, 10}, {"b", 2, 20}, {"a", 3, 30}};
    EXPECT_EQ(automation_count_map(rows),
              (std::map<std::string, std::int64_t>{{"a", 3}, {"b", 2}}));
    EXPECT_EQ(automation_gem_map(rows),
              (std::map<std::string, std::int64_t>{{"a", 30}, {"b", 20}}));
}

TEST_F(Stats, FailedGroupingQueryFailsTheCall) {
    for (int index = 0; index < 200; ++index) {
        claim("a" + std::to_string(index), "2026-08-26T09:00:00.000Z", 1);
    }
    // The rows were inserted through the other connection, so the fault on this one meets only the
    // queries of claim_stats.
    ASSERT_TRUE(database->run_holding_lock(
        [](sqlite3* connection) { test::install_read_fault(connection, 3000); }));
    auto stats = claim_stats(*database);
    ASSERT_FALSE(stats);
    EXPECT_EQ(stats.error(), "interrupted");
}

TEST_F(Stats, DailyGemTotals) {
    claim("static_gem", "2026-08-26T01:00:00.000Z", 6, 0, "static");
    claim("static_gem", "2026-08-26T02:00:00.000Z", 6, 0, "static");
    claim("claim_daily_gems", "2026-08-26T03:00:00.000Z", 20, 0, "daily");
    claim("static_gem", "2026-08-26T04:00:00.000Z", 9, 1, "static");  // dry run
    claim("static_gem", "2026-08-25T23:59:59.999Z", 6, 0, "static");  // the day before
    // The dry run and the claim from one millisecond before the day are left out, so static is 6 +
    // 6 = 12. A day without claims gives an empty object, not an error.
    EXPECT_EQ(json::to_compact_text(daily_gem_totals(*database, "2026-08-26").value()),
              R"({"daily":20,"static":12})");
    EXPECT_EQ(json::to_compact_text(daily_gem_totals(*database, "2026-08-27").value()), "{}");
}

TEST_F(Stats, DailyGemTypeKeys) {
    // Sixty two-byte letters make 120 bytes. The expected key is the first 96 bytes, which are 48
    // letters: the cut counts characters, and a letter is not split.
    std::string sixty_e;
    for (int i = 0; i < 60; ++i)
        sixty_e += "\xc3\xa9";
    claim("static_gem", "2026-08-26T01:00:00.000Z", 1, 0, sixty_e);
    // These names differ only in their 49th character, so after the cut they share one key.
    const std::string shared(48, 'x');
    claim("static_gem", "2026-08-26T01:00:00.000Z", 2, 0, shared + "a");
    claim("static_gem", "2026-08-26T01:00:00.000Z", 3, 0, shared + "b");
    // The byte FF cannot occur in UTF-8, so the name is given in hex and cast to text. It comes
    // back with the replacement character, ef bf bd, in place of that byte.
    file.exec(
        "INSERT INTO claims (timestamp, automation_name, gem_type, dry_run, gem_amount) "
        "VALUES ('2026-08-26T01:00:00.000Z', 'static_gem', CAST(X'61FF62' AS TEXT), 0, 4)");
    const auto totals = daily_gem_totals(*database, "2026-08-26").value();
    EXPECT_EQ(totals.size(), 3u);
    EXPECT_EQ(totals[sixty_e.substr(0, 96)], json::json_signed(1));
    EXPECT_EQ(totals[shared], json::json_signed(3));  // the later type replaces the earlier
    // The literal is split because a b directly after \xbd would be read as one more hex digit.
    EXPECT_EQ(totals["a\xef\xbf\xbd"
                     "b"],
              json::json_signed(4));
}

TEST_F(Stats, DailyGemTotalsKeepTheFirst48Types) {
    for (int index = 0; index < 50; ++index) {
        // Names run from t100 to t149, all with three digits, so text order equals number order
        // and the first 48 end at t147.
        claim("static_gem", "2026-08-26T01:00:00.000Z", 1, 0, "t" + std::to_string(100 + index));
    }
    const auto totals = daily_gem_totals(*database, "2026-08-26").value();
    EXPECT_EQ(totals.size(), 48u);
    EXPECT_TRUE(totals.contains("t147"));
    EXPECT_FALSE(totals.contains("t148"));
}

}  // namespace
}  // namespace corvane::db
