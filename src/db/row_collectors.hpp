#pragma once
// Typed row lists of the store's queries. Each collector takes the rows of one prepared query and
// returns its records in row order, or the first failure (a failed step or an unreadable row).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "db/statement.hpp"

namespace corvane::db {

// One moving_gem claim for the clean-up: id and stored timestamp.
struct MovingGemTime {
    std::int64_t id = 0;
    std::string timestamp;
    bool operator==(const MovingGemTime&) const = default;
};

// Claims of one automation: how many, and the sum of their gem amounts.
struct AutomationTotal {
    std::string automation_name;
    std::int64_t count = 0;
    std::int64_t gem_sum = 0;
    bool operator==(const AutomationTotal&) const = default;
};

struct HealthDayRow {
    std::string day;
    std::string state_json;
    bool sent = false;
    bool operator==(const HealthDayRow&) const = default;
};

// One line of PRAGMA table_info(claims).
struct ClaimsColumn {
    std::string name;
    std::int64_t not_null = 0;
    bool operator==(const ClaimsColumn&) const = default;
};

// A claim the reward migration may rewrite; gem_amount is absent where the table has no such
// column yet or the row holds NULL.
struct RewardMigrationRow {
    std::int64_t id = 0;
    std::string timestamp;
    std::string automation_name;
    std::int32_t dry_run = 0;
    std::optional<std::string> template_name;
    std::optional<std::int64_t> gem_amount;
    bool operator==(const RewardMigrationRow&) const = default;
};

// Columns: id, timestamp. A row that cannot be read is skipped; a failed step fails the list, so
// the clean-up never acts on part of the table.
common::Result<std::vector<MovingGemTime>> collect_moving_gem_times(Statement& rows);

// Columns: automation_name, count, gem sum.
common::Result<std::vector<AutomationTotal>> collect_automation_totals(Statement& rows);
common::Result<std::vector<AutomationTotal>> collect_automation_totals_24h(Statement& rows);

// Columns: day, state_json, sent (true when not 0).
common::Result<std::vector<HealthDayRow>> collect_health_day_rows(Statement& rows);

// The rows of PRAGMA table_info: name from column 1, not-null flag from column 3.
common::Result<std::vector<ClaimsColumn>> collect_claims_columns(Statement& rows);

// Columns: id, timestamp, automation_name, dry_run (signed 32-bit), template, gem_amount.
common::Result<std::vector<RewardMigrationRow>> collect_reward_migration_rows(Statement& rows);

}  // namespace corvane::db
