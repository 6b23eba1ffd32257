#pragma once
// The stored health days as their readers see them: the record a new day starts from, the listing
// of readable days with their reports, the preview, the days waiting for upload, the reporting
// switch, the marking of sent days and the support report's health snapshot. None of them fails;
// a store that cannot be read lists no days, and a row whose day or record is unreadable is left
// out silently.

#include <optional>
#include <string>
#include <vector>

#include "common/time_format.hpp"
#include "db/database.hpp"
#include "db/row_collectors.hpp"
#include "health/counts.hpp"
#include "json/value.hpp"

namespace corvane::health {

class HealthCounters;

// A new record that keeps the device's kind, screen, dpi and UI scale, the game's version and the
// model version of `finished`; everything else starts afresh.
Counts roll_health_day(const Counts& finished);

struct HealthDayRecord {
    json::Value report;  // the day's daily health report
    common::Day day;
    bool sent = false;
};

// One record per readable row, in the rows' order; the system report is read once.
std::vector<HealthDayRecord> health_day_reports(const std::vector<db::HealthDayRow>& rows,
                                                db::Database& database);

// {"day", "sent", "summary"} per record, in the same order.
json::Value health_preview_days(const std::vector<HealthDayRecord>& records);

// Saves today's record, then {"days": every readable stored day newest first, "enabled"}.
json::Value health_preview_body(HealthCounters& counters, db::Database& database);

// Writes today's row, then the unsent days before today, oldest first.
std::vector<HealthDayRecord> pending_health_days(HealthCounters& counters, db::Database& database);

// False only when "health_daily_enabled" holds the boolean false.
bool health_reporting_enabled(db::Database& database);

// Marks each day sent; a failure or a day without a row changes nothing and the next goes on.
void mark_report_sent(db::Database& database, const std::vector<common::Day>& days);

// Saves today's record, then {"summaries": [...]} of the seven newest readable days (fewer when
// the text would pass 65,536 bytes), compact; none when not even the newest day fits.
std::optional<std::string> health_report_snapshot(HealthCounters& counters, db::Database& database);

}  // namespace corvane::health
