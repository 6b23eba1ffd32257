#pragma once
// The daily health report (schema 1) of one stored day: the day's counts summarised, with what is
// read at build time (the install id, the version, the machine from the system report, the feature
// settings and the day's earned gems). It carries no personal data by construction, and the
// sanitiser bounds every text, key and nesting level before the report leaves the builder.
// Building never fails and never logs.

#include <map>
#include <string>

#include "common/time_format.hpp"
#include "db/database.hpp"
#include "health/counts.hpp"
#include "json/value.hpp"

namespace corvane::health {

// The report of `day` from its stored `counts`; reads the system report once.
json::Value build_daily_health_report(db::Database& database, common::Day day,
                                      const Counts& counts);
// The same with the system report given.
json::Value build_daily_health_report(db::Database& database, common::Day day, const Counts& counts,
                                      const json::Value& system_report);

// One automation's summary, `AutomationCounts`: {actions, actions_failed, events, failed, ok,
// recovered} from its event counts (totals saturate at the largest unsigned 32-bit count).
json::Value write_automation_counts(const CountMap& events);

// Automation id → write_automation_counts of its events, ids in ascending byte order.
json::Value automation_counts_map(const std::map<std::string, CountMap>& automations);

// Bounds a value in place; `depth` is 1 for the report itself. Arrays and objects at depth 7 or
// more become null; texts lose U+0000 and keep at most 64 characters; objects keep only the keys
// of keep_report_key; arrays are not shortened.
void sanitize_report_value(json::Value& value, int depth);

}  // namespace corvane::health
