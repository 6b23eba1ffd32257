#pragma once
// Read-only summaries of the claims table: the statistics of the front-end's stats page and the
// gems of one day per gem type for the daily health report.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "db/database.hpp"
#include "db/row_collectors.hpp"
#include "json/value.hpp"

namespace corvane::db {

// The automations whose claims are gems: static_gem, moving_gem, claim_daily_gems and
// claim_weekly_gems.
bool is_gem_automation(std::string_view automation);

// Automation name → claim count, and → gem sum; a name met again replaces the earlier value.
std::map<std::string, std::int64_t> automation_count_map(const std::vector<AutomationTotal>& rows);
std::map<std::string, std::int64_t> automation_gem_map(const std::vector<AutomationTotal>& rows);

// The sum over the four gem automations of a per-automation map, saturating at the 64-bit bounds
// (an imported backup may carry amounts up to the largest 64-bit integer).
std::int64_t gem_automation_total(const std::map<std::string, std::int64_t>& per_automation);

// {"last_24h", "last_24h_gems", "last_24h_per_automation", "last_24h_per_automation_gems",
//  "per_automation", "per_automation_gems", "total_claims", "total_gems"}; the 24 hours end at
// SQL's 'now' (the database clock), both ends included.
common::Result<json::Value> claim_stats(Database& database);

// Gem type (its first 48 characters) → sum of the non-dry amounts of the claims whose UTC date
// (the first ten characters of the timestamp) is `day`; at most 48 types, in ascending order.
common::Result<json::Value> daily_gem_totals(Database& database, std::string_view day);

}  // namespace corvane::db
