#pragma once
// One health record per local calendar day, kept as the caller's JSON text, unchanged, with a
// flag that says whether the day's report was uploaded. Each operation runs one statement.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "db/database.hpp"
#include "db/row_collectors.hpp"

namespace corvane::db {

struct HealthDay {
    std::string state_json;
    bool sent = false;
    bool operator==(const HealthDay&) const = default;
};

// None when the day has no row.
common::Result<std::optional<HealthDay>> get_health_day(Database& database, std::string_view day);

// Every row, the newest day first; one unreadable row fails the whole list.
common::Result<std::vector<HealthDayRow>> list_health_days(Database& database);

// Stores the day's text and marks it not sent (a changed day counts as not uploaded again).
common::Result<void> upsert_health_day(Database& database, std::string_view day,
                                       std::string_view state_json);

// Marks the day sent; a day without a row changes nothing and still succeeds.
common::Result<void> mark_health_day_sent(Database& database, std::string_view day);

// Deletes every day that sorts before `cutoff_day`; that day and later ones stay.
common::Result<void> prune_health_days(Database& database, std::string_view cutoff_day);

}  // namespace corvane::db
