/*
 * Builds what readers see of the stored days. Rows pass through health_day_reports, which parses
 * each one and computes its report afresh; the preview, the pending list and the snapshot then
 * select and order the results. Since these three read rows and not the counters' memory, each has
 * the counters flush first.
 */
#include "health/stored_days.hpp"

#include <algorithm>

#include "db/health_days.hpp"
#include "db/settings.hpp"
#include "health/day_report.hpp"
#include "health/health_counters.hpp"
#include "system_info/system_report.hpp"

namespace corvane::health {
namespace {

constexpr std::size_t kSnapshotDays = 7;
constexpr std::size_t kSnapshotBytes = 65536;

std::vector<HealthDayRecord> stored_records(db::Database& database) {
    auto rows = db::list_health_days(database);
    if (!rows)
        return {};
    return health_day_reports(*rows, database);
}

}  // namespace

// Copies field by field into a fresh Counts, so a field added later starts at its default on a new
// day unless it is copied here too.
Counts roll_health_day(const Counts& finished) {
    Counts next;
    next.device.kind = finished.device.kind;
    next.device.screen = finished.device.screen;
    next.device.dpi = finished.device.dpi;
    next.device.ui_scale = finished.device.ui_scale;
    next.game = finished.game;
    next.vision.model_version = finished.vision.model_version;
    return next;
}

std::vector<HealthDayRecord> health_day_reports(const std::vector<db::HealthDayRow>& rows,
                                                db::Database& database) {
    std::vector<HealthDayRecord> records;
    std::optional<json::Value> system_report;
    for (const auto& row : rows) {
        const auto day = common::parse_day(row.day);
        if (!day)
            continue;
        auto counts = read_counts_text(row.state_json);
        if (!counts)
            continue;
        // Read at the first readable row, so a listing without one never pays for the system
        // report, and shared by the rows after it.
        if (!system_report)
            system_report = system_info::system_info_report();
        records.push_back(HealthDayRecord{
            build_daily_health_report(database, *day, *counts, *system_report), *day, row.sent});
    }
    return records;
}

json::Value health_preview_days(const std::vector<HealthDayRecord>& records) {
    json::Value days = json::Value::array();
    for (const auto& record : records) {
        json::Value entry = json::Value::object();
        entry["day"] = common::format_day(record.day);
        entry["sent"] = record.sent;
        entry["summary"] = json::clone_json_value(record.report);
        days.push_back(std::move(entry));
    }
    return days;
}

json::Value health_preview_body(HealthCounters& counters, db::Database& database) {
    counters.flush_health_day();
    json::Value body = json::Value::object();
    body["days"] = health_preview_days(stored_records(database));
    body["enabled"] = health_reporting_enabled(database);
    return body;
}

std::vector<HealthDayRecord> pending_health_days(HealthCounters& counters, db::Database& database) {
    // Marks today's record changed even if nothing was counted, so the flush below has something
    // to write and a quiet day gets its row too; a day change since the last recorder is rolled
    // over here as well.
    counters.touch_today();
    const common::Day today = common::local_day(counters.clock()->now_wall());
    counters.flush_health_day();
    std::vector<HealthDayRecord> pending;
    for (auto& record : stored_records(database)) {
        // Today is still being counted, so it waits until the date has moved on.
        if (!record.sent && record.day < today)
            pending.push_back(std::move(record));
    }
    // The rows come newest first, while the upload takes the oldest first.
    std::reverse(pending.begin(), pending.end());
    return pending;
}

bool health_reporting_enabled(db::Database& database) {
    auto stored = db::get_setting(database, "health_daily_enabled");
    // A failed read counts like a missing setting: reporting stays on.
    if (!stored || !*stored)
        return true;
    return !((*stored)->is_boolean() && !(*stored)->get<bool>());
}

void mark_report_sent(db::Database& database, const std::vector<common::Day>& days) {
    for (const auto& day : days)
        (void)db::mark_health_day_sent(database, common::format_day(day));
}

std::optional<std::string> health_report_snapshot(HealthCounters& counters,
                                                  db::Database& database) {
    counters.flush_health_day();
    std::vector<HealthDayRecord> records = stored_records(database);
    if (records.size() > kSnapshotDays)
        records.resize(kSnapshotDays);
    // Every round builds the whole text again from the remaining records, as the limit holds for
    // the finished text; the oldest day is dropped each time, so the newest survive longest.
    while (!records.empty()) {
        json::Value summaries = json::Value::array();
        for (const auto& record : records)
            summaries.push_back(json::clone_json_value(record.report));
        json::Value snapshot = json::Value::object();
        snapshot["summaries"] = std::move(summaries);
        std::string text = json::to_compact_text(snapshot);
        if (text.size() <= kSnapshotBytes)
            return text;
        records.pop_back();
    }
    return std::nullopt;
}

}  // namespace corvane::health
