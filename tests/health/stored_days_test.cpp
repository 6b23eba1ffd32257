/*
 * Checks how stored day rows and today's counts in memory become the pending list, the preview
 * body and the size-limited snapshot, and how days are marked sent. The fixture opens a store,
 * holds the clock at noon on 2026-05-20 UTC and registers the database with the counters, so rows
 * with earlier dates are finished days. The tests write rows directly, then call the functions
 * under test on that same database. Call order matters: listing the pending days can write today's
 * row, which later lists then show.
 */
#include "health/stored_days.hpp"

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/health_days.hpp"
#include "db/settings.hpp"
#include "health/day_report.hpp"
#include "health/health_counters.hpp"
#include "health/scripted_parts.hpp"
#include "support/env_guard.hpp"
#include "support/sqlite_faults.hpp"
#include "support/store_fixture.hpp"

namespace corvane::health {
namespace {

using namespace std::chrono;

common::Day day_of(const char* text) {
    return common::parse_day(text).value();
}

class StoredDays : public ::testing::Test {
protected:
    // Members are built in declaration order, so the store is open before TZ is set. tzset makes
    // the C library read TZ again before the counters exist, which keeps the day boundary at UTC
    // midnight on any machine.
    StoredDays() : database(store.open()), scripted(store.clock) {
        env.set("TZ", "UTC");
        tzset();
        store.clock->set_auto_advance(false);
        store.clock->set_wall(sys_days{year{2026} / 5 / 20} + hours{12});
        counters = std::make_shared<HealthCounters>(scripted.parts());
        counters->register_database(database);
    }
    ~StoredDays() override {
        env.unset("TZ");
        tzset();
    }
    // The mark comes after the upsert because writing a row leaves it unsent. A failed ASSERT here
    // returns from put, not from the calling test.
    void put(const std::string& day, bool sent, const Counts& counts = Counts{}) {
        ASSERT_TRUE(db::upsert_health_day(*database, day, write_counts_text(counts)));
        if (sent) {
            ASSERT_TRUE(db::mark_health_day_sent(*database, day));
        }
    }
    static std::vector<std::string> days_of(const std::vector<HealthDayRecord>& records) {
        std::vector<std::string> days;
        for (const auto& record : records)
            days.push_back(common::format_day(record.day));
        return days;
    }
    std::vector<std::string> preview_days() {
        std::vector<std::string> days;
        const json::Value body = health_preview_body(*counters, *database);
        for (const auto& entry : body["days"])
            days.push_back(entry["day"].get<std::string>());
        return days;
    }

    db::testing::StoreFixture store;
    std::shared_ptr<db::Database> database;
    test::EnvGuard env;
    test::ScriptedHealthParts scripted;
    std::shared_ptr<HealthCounters> counters;
};

TEST_F(StoredDays, PendingDaysAndThePreview) {
    put("2026-05-17", false);
    put("2026-05-18", true);
    put("2026-05-19", false);
    Counts today;
    // Stored before the first list call, this 2 must survive the rewrites of today's row that the
    // lists make; the preview checks it at the end.
    today.app_starts = 2;
    put("2026-05-20", false, today);

    EXPECT_EQ(days_of(pending_health_days(*counters, *database)),
              (std::vector<std::string>{"2026-05-17", "2026-05-19"}));
    // Today's row was written (and so marked unsent) by the list.
    ASSERT_TRUE(db::mark_health_day_sent(*database, "2026-05-20"));
    EXPECT_EQ(days_of(pending_health_days(*counters, *database)),
              (std::vector<std::string>{"2026-05-17", "2026-05-19"}));
    // The second list call wrote today's row again and so cleared the mark: a day that is still
    // counting goes back to unsent.
    EXPECT_FALSE((*db::get_health_day(*database, "2026-05-20"))->sent);

    const json::Value preview = health_preview_body(*counters, *database);
    EXPECT_EQ(preview["enabled"], true);
    ASSERT_EQ(preview["days"].size(), 4u);
    // The preview runs newest first and includes today and the sent 05-18, both of which the
    // pending list leaves out.
    const char* days[] = {"2026-05-20", "2026-05-19", "2026-05-18", "2026-05-17"};
    const bool sent[] = {false, false, true, false};
    for (std::size_t i = 0; i < 4; ++i) {
        const json::Value& entry = preview["days"][i];
        EXPECT_EQ(entry.size(), 3u);
        EXPECT_EQ(entry["day"], days[i]);
        EXPECT_EQ(entry["sent"], sent[i]);
        EXPECT_EQ(entry["summary"]["day"], days[i]);
    }
    EXPECT_EQ(preview["days"][0]["summary"]["sessions"]["app_starts"], 2u);
}

TEST_F(StoredDays, JustAfterMidnightTheFinishedDayIsSavedAndPending) {
    counters->record_engine_start();
    // No row was put for 05-20. Its engine start is known to the counters alone until the pending
    // call, one second into 05-21, saves the finished day and lists it.
    store.clock->set_wall(sys_days{year{2026} / 5 / 21} + seconds{1});
    const auto pending = pending_health_days(*counters, *database);
    ASSERT_EQ(days_of(pending), (std::vector<std::string>{"2026-05-20"}));
    EXPECT_EQ(pending[0].report["sessions"]["engine_runs"], 1u);
}

TEST_F(StoredDays, UnreadableRowsAreLeftOutOfEveryList) {
    put("2026-05-16", false);
    // Month 13, slashes in the date and a record that is not JSON: each row is skipped without
    // failing the list around it.
    ASSERT_TRUE(db::upsert_health_day(*database, "2026-13-01", write_counts_text(Counts{})));
    ASSERT_TRUE(db::upsert_health_day(*database, "2026/05/18", write_counts_text(Counts{})));
    ASSERT_TRUE(db::upsert_health_day(*database, "2026-05-17", "not json"));
    put("2026-05-19", false);
    EXPECT_EQ(days_of(pending_health_days(*counters, *database)),
              (std::vector<std::string>{"2026-05-16", "2026-05-19"}));
    // 05-20 is here because the pending call above wrote today's row; the preview on an empty
    // store lists no day.
    EXPECT_EQ(preview_days(), (std::vector<std::string>{"2026-05-20", "2026-05-19", "2026-05-16"}));
    const auto rows = db::list_health_days(*database).value();
    EXPECT_EQ(days_of(health_day_reports(rows, *database)),
              (std::vector<std::string>{"2026-05-20", "2026-05-19", "2026-05-16"}));
}

TEST_F(StoredDays, NoRowsListNothing) {
    EXPECT_EQ(json::to_compact_text(health_preview_body(*counters, *database)),
              R"({"days":[],"enabled":true})");
    // With no day to report the snapshot is absent, not a body with an empty list.
    EXPECT_EQ(health_report_snapshot(*counters, *database), std::nullopt);
    EXPECT_TRUE(health_day_reports({}, *database).empty());
}

TEST_F(StoredDays, ReportingSwitch) {
    put("2026-05-19", false);
    ASSERT_TRUE(db::set_setting(*database, "health_daily_enabled", false));
    const json::Value preview = health_preview_body(*counters, *database);
    EXPECT_EQ(preview["enabled"], false);
    // Switching the reports off does not hide the stored days from the preview.
    EXPECT_EQ(preview["days"].size(), 1u);
    // Just the JSON boolean false switches reporting off; the string, the number and null leave it
    // on.
    for (const json::Value& value : {json::Value("false"), json::Value(0), json::Value(nullptr)}) {
        ASSERT_TRUE(db::set_setting(*database, "health_daily_enabled", value));
        EXPECT_TRUE(health_reporting_enabled(*database)) << value.dump();
    }
    // The stored value is false, so a true answer below can come only from the failed read.
    ASSERT_TRUE(db::set_setting(*database, "health_daily_enabled", false));
    ASSERT_TRUE(database->run_holding_lock(
        [](sqlite3* connection) { test::install_read_fault(connection, 1); }));
    // The answer is held in a local so that the fault is removed before the check runs.
    const bool on_failure = health_reporting_enabled(*database);
    ASSERT_TRUE(database->run_holding_lock(
        [](sqlite3* connection) { test::remove_read_fault(connection); }));
    EXPECT_TRUE(on_failure);
}

TEST_F(StoredDays, MarkingSent) {
    put("2026-05-18", false);
    put("2026-05-19", false);
    mark_report_sent(*database, {});
    EXPECT_FALSE((*db::get_health_day(*database, "2026-05-18"))->sent);
    // A day without a row is passed over: it neither stops 05-19 from being marked nor creates a
    // row.
    mark_report_sent(*database, {day_of("2026-05-01"), day_of("2026-05-19")});
    EXPECT_FALSE((*db::get_health_day(*database, "2026-05-18"))->sent);
    EXPECT_TRUE((*db::get_health_day(*database, "2026-05-19"))->sent);
    EXPECT_EQ(db::get_health_day(*database, "2026-05-01").value(), std::nullopt);
}

// A record whose report grows with `automations` (48 events each).
Counts sized(int automations) {
    Counts counts;
    for (int a = 0; a < automations; ++a) {
        // Padded names and seven-digit counts keep the entries equally long, so the size grows
        // evenly.
        CountMap& events = counts.automations[fmt::format("automation_{:02}", a)];
        for (int e = 0; e < 48; ++e)
            events[fmt::format("event_{:02}_confirmed", e)] = 1000000 + e;
    }
    return counts;
}

TEST_F(StoredDays, SnapshotKeepsTheSevenNewestDays) {
    // Even days are sent, odd ones are not; the snapshot takes both. Ten rows give 05-19 back to
    // 05-13, and 05-10 to 05-12 fall out.
    for (int d = 10; d <= 19; ++d)
        put(fmt::format("2026-05-{}", d), d % 2 == 0);
    const auto text = health_report_snapshot(*counters, *database);
    ASSERT_TRUE(text.has_value());
    const json::Value snapshot = json::parse_json_value(*text).value();
    ASSERT_EQ(snapshot.size(), 1u);
    const json::Value& summaries = snapshot["summaries"];
    ASSERT_EQ(summaries.size(), 7u);
    EXPECT_EQ(summaries[0]["day"], "2026-05-19");
    EXPECT_EQ(summaries[6]["day"], "2026-05-13");
    EXPECT_EQ(json::to_compact_text(snapshot), *text);
}

TEST_F(StoredDays, SnapshotDropsTheOldestUntilItFits) {
    // The smallest size at which seven reports pass 65,536 bytes.
    int automations = 1;
    for (;; ++automations) {
        const json::Value one =
            build_daily_health_report(*database, day_of("2026-05-19"), sized(automations));
        // The 16 bytes are {"summaries":[ and ]}, and the 1 stands for a comma per report.
        if (7 * (json::to_compact_text(one).size() + 1) + 16 > 65536)
            break;
    }
    for (int d = 14; d <= 19; ++d)
        put(fmt::format("2026-05-{}", d), false, sized(automations));
    counters->touch_today();
    ASSERT_TRUE(
        db::upsert_health_day(*database, "2026-05-20", write_counts_text(sized(automations))));
    // The slot would write today's small record over it: keep the slot's record the same.
    {
        // touch_today must come first so that the slot holds a value. The inner scope releases the
        // lock before the snapshot needs the counters.
        auto guard = counters->state_for_test().lock();
        (*guard)->value().counts = sized(automations);
    }
    const auto text = health_report_snapshot(*counters, *database);
    ASSERT_TRUE(text.has_value());
    EXPECT_LE(text->size(), 65536u);
    // Six stored days and today make seven reports, just over the limit, so 05-14 is dropped.
    EXPECT_EQ(json::parse_json_value(*text).value()["summaries"].size(), 6u);
}

TEST_F(StoredDays, NoSnapshotWhenTheNewestDayAloneIsTooLarge) {
    {
        // 64 automations of 48 events are 3,072 pairs of about 29 bytes, roughly 89,000 in all.
        // The small 05-19 would fit, but it is not sent in place of the newest day.
        counters->touch_today();
        auto guard = counters->state_for_test().lock();
        (*guard)->value().counts = sized(64);
    }
    put("2026-05-19", false);
    EXPECT_EQ(health_report_snapshot(*counters, *database), std::nullopt);
}

}  // namespace
}  // namespace corvane::health
