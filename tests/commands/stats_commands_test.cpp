/*
 * Checks the claim statistics, the paged claim list and the moving-gem clean-up through the
 * dispatcher, plus the page bounds as a plain function. Rows are put in over a second SQL
 * connection, as another program would write them, and the commands then read them from the same
 * file. Expected replies are compared as compact JSON text, which pins the complete set of keys as
 * well as the values.
 */
#include "commands/stats_commands.hpp"

#include <gtest/gtest.h>

#include "commands/store_command_fixture.hpp"

namespace corvane::commands {
namespace {

using testing::insert_claim_row;
using testing::StoreCommandFixture;

TEST(StatsCommands, AnEmptyStoreAnswersZerosAndNoClaims) {
    StoreCommandFixture fixture;
    const auto stats = fixture.call("get_stats");
    ASSERT_TRUE(stats) << stats.error();
    // An empty store still answers with every key: zeros for the totals and empty objects for the
    // breakdowns, so a reader need not handle missing fields.
    EXPECT_EQ(json::to_compact_text(*stats),
              R"({"last_24h":0,"last_24h_gems":0,"last_24h_per_automation":{},)"
              R"("last_24h_per_automation_gems":{},"per_automation":{},"per_automation_gems":{},)"
              R"("total_claims":0,"total_gems":0})");
    const auto claims = fixture.call("get_claims");
    ASSERT_TRUE(claims) << claims.error();
    EXPECT_EQ(claims->dump(), "[]");
}

TEST(StatsCommands, ClaimsArePagedWithTheLimitAndOffsetBounded) {
    StoreCommandFixture fixture;
    {
        auto sql = fixture.sql();
        sql.exec("BEGIN");
        // One row per second, from 00:00:00 to 00:09:59: the last, i = 599, gives 599 / 60 = 9
        // minutes and 599 % 60 = 59 seconds. Distinct stamps let a page be recognised by its first
        // record.
        for (int i = 0; i < 600; ++i) {
            char stamp[32];
            std::snprintf(stamp, sizeof stamp, "2026-08-25T%02d:%02d:%02d.000Z", i / 3600,
                          (i / 60) % 60, i % 60);
            insert_claim_row(sql, stamp, "static_gem", 5);
        }
        sql.exec("COMMIT");
    }
    struct Case {
        std::string args;
        std::size_t count;
        std::string first;  // timestamp of the first record
    };
    // Pages run from the newest row back. Offset 10 starts at row 599 - 10 = 589, stamped
    // 00:09:49. Null counts as absent, the limit is held between 1 and 500, a negative offset
    // becomes 0, and an offset at or past the 600 rows gives an empty page, not an error.
    const Case cases[] = {
        {"{}", 50, "2026-08-25T00:09:59.000Z"},
        {R"({"limit":null,"offset":null})", 50, "2026-08-25T00:09:59.000Z"},
        {R"({"limit":0})", 1, "2026-08-25T00:09:59.000Z"},
        {R"({"limit":-5})", 1, "2026-08-25T00:09:59.000Z"},
        {R"({"limit":1000})", 500, "2026-08-25T00:09:59.000Z"},
        {R"({"limit":2,"offset":-3})", 2, "2026-08-25T00:09:59.000Z"},
        {R"({"limit":2,"offset":10})", 2, "2026-08-25T00:09:49.000Z"},
        {R"({"offset":600})", 0, ""},
        {R"({"offset":9223372036854775807})", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const auto claims = fixture.call("get_claims", json::parse_json_value(c.args).value());
        ASSERT_TRUE(claims) << claims.error();
        // Has to stop the test on a mismatch, because the next check indexes the first record.
        ASSERT_EQ(claims->size(), c.count);
        if (c.count > 0) {
            EXPECT_EQ((*claims)[0]["timestamp"], c.first);
        }
    }
    const auto page = fixture.call("get_claims", {{"limit", 1}});
    ASSERT_TRUE(page);
    // Pins the whole record: columns the insert leaves out come back as null, and dry_run is a
    // boolean although the row stores 0.
    EXPECT_EQ(json::to_compact_text((*page)[0]),
              R"({"automation_name":"static_gem","confidence":null,"dry_run":false,)"
              R"("gem_amount":5,"gem_type":"gem","id":600,"template":null,)"
              R"("timestamp":"2026-08-25T00:09:59.000Z","x":null,"y":null})");
}

TEST(StatsCommands, ClaimPageBounds) {
    struct Case {
        std::optional<std::int64_t> limit, offset;
        std::int64_t page_limit, page_offset;
    };
    // The offset is bounded only from below, so INT64_MAX passes through unchanged, while limit
    // 501 drops to 500 and both INT64_MIN values rise to their minimum.
    const Case cases[] = {
        {std::nullopt, std::nullopt, 50, 0}, {0, -1, 1, 0},
        {INT64_MIN, INT64_MIN, 1, 0},        {500, 7, 500, 7},
        {501, INT64_MAX, 500, INT64_MAX},    {1, 0, 1, 0},
    };
    for (const auto& c : cases) {
        const ClaimPage page = claim_page(c.limit, c.offset);
        EXPECT_EQ(page.limit, c.page_limit);
        EXPECT_EQ(page.offset, c.page_offset);
    }
}

TEST(StatsCommands, TheMovingGemCleanUpUsesTheThreeMinuteWindow) {
    StoreCommandFixture fixture;
    {
        auto sql = fixture.sql();
        // The second row follows the first by 179.9 seconds, just inside the window, and is the
        // one deleted. The third comes 220.1 seconds after the second and stays. The static gem,
        // one second after the first row, belongs to another automation and is neither counted nor
        // touched.
        insert_claim_row(sql, "2026-08-26T08:00:00.000Z", "moving_gem", 2);
        insert_claim_row(sql, "2026-08-26T08:02:59.900Z", "moving_gem", 2);
        insert_claim_row(sql, "2026-08-26T08:06:40.000Z", "moving_gem", 2);
        insert_claim_row(sql, "2026-08-26T08:00:01.000Z", "static_gem", 5);
    }
    const auto cleaned = fixture.call("cleanup_moving_gems");
    ASSERT_TRUE(cleaned) << cleaned.error();
    EXPECT_EQ(json::to_compact_text(*cleaned), R"({"deleted":1,"kept":2,"total_before":3})");
    // Four rows less the one deleted: two moving gems and the static one.
    EXPECT_EQ(fixture.sql().value("SELECT COUNT(*) FROM claims"), "3");
}

TEST(StatsCommands, StatisticsPassTheStoresFigures) {
    StoreCommandFixture fixture;
    {
        auto sql = fixture.sql();
        insert_claim_row(sql, "2026-08-26T09:00:00.000Z", "static_gem", 6);
        insert_claim_row(sql, "2026-08-26T09:10:00.000Z", "claim_event_medals", 0);
        insert_claim_row(sql, "2026-08-20T09:00:00.000Z", "moving_gem", 2);
    }
    const auto stats = fixture.call("get_stats");
    ASSERT_TRUE(stats) << stats.error();
    // The medals row with 0 gems appears in the breakdowns but not in the claim totals, so
    // total_claims is 2 for three rows and last_24h is 1. The row from 20 August counts only in
    // the overall figures: 6 + 2 = 8 gems in total, 6 in the last day.
    EXPECT_EQ(json::to_compact_text(*stats),
              R"({"last_24h":1,"last_24h_gems":6,)"
              R"("last_24h_per_automation":{"claim_event_medals":1,"static_gem":1},)"
              R"("last_24h_per_automation_gems":{"claim_event_medals":0,"static_gem":6},)"
              R"("per_automation":{"claim_event_medals":1,"moving_gem":1,"static_gem":1},)"
              R"("per_automation_gems":{"claim_event_medals":0,"moving_gem":2,"static_gem":6},)"
              R"("total_claims":2,"total_gems":8})");
}

}  // namespace
}  // namespace corvane::commands
