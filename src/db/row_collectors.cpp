/*
 * Turns stepped query rows into typed records. The strict collectors share one loop: each passes a
 * small reader that fills a record column by column, and the loop alternates between stepping and
 * reading until a step reports no more rows. Only the moving-gem list has a loop of its own,
 * because it passes over unreadable rows. Columns are read by position, so a change to the column
 * order of a query must be matched here.
 */
#include "db/row_collectors.hpp"

#include <utility>

namespace corvane::db {

namespace {

// Steps through every row; the first failed step or unreadable row ends the list with its text.
template <class Record, class ReadRow>
common::Result<std::vector<Record>> collect_strictly(Statement& rows, ReadRow read_row) {
    // On a failure the records gathered so far are dropped, so the caller never receives a partial
    // list.
    std::vector<Record> records;
    for (;;) {
        auto stepped = rows.step();
        if (!stepped)
            return common::fail(std::move(stepped).error());
        if (!*stepped)
            return records;
        common::Result<Record> record = read_row(rows);
        if (!record)
            return common::fail(std::move(record).error());
        records.push_back(std::move(*record));
    }
}

// Reads one column into a field, or leaves the row's failure in `failure`.
template <class Value, class Field>
bool read_into(common::Result<Value> value, Field& field, std::string& failure) {
    // On failure `field` keeps its old value; the bool result lets callers chain reads with &&.
    if (!value) {
        failure = std::move(value).error();
        return false;
    }
    field = std::move(*value);
    return true;
}

common::Result<std::vector<AutomationTotal>> collect_totals(Statement& rows) {
    return collect_strictly<AutomationTotal>(rows, [](const Statement& row) {
        AutomationTotal total;
        std::string failure;
        // The && chain stops at the first unreadable column, so `failure` holds that column's text
        // and the half-filled record is discarded.
        if (read_into(row.text(0), total.automation_name, failure) &&
            read_into(row.int64(1), total.count, failure) &&
            read_into(row.int64(2), total.gem_sum, failure)) {
            return common::Result<AutomationTotal>(std::move(total));
        }
        return common::Result<AutomationTotal>(common::fail(std::move(failure)));
    });
}

}  // namespace

common::Result<std::vector<MovingGemTime>> collect_moving_gem_times(Statement& rows) {
    std::vector<MovingGemTime> times;
    for (;;) {
        auto stepped = rows.step();
        if (!stepped)
            return common::fail(std::move(stepped).error());
        if (!*stepped)
            return times;
        auto id = rows.int64(0);
        auto timestamp = rows.text(1);
        // Both columns are read before the test, so a failure in either one drops the row and the
        // loop goes on to the next step.
        if (!id || !timestamp)
            continue;
        times.push_back(MovingGemTime{*id, std::move(*timestamp)});
    }
}

common::Result<std::vector<AutomationTotal>> collect_automation_totals(Statement& rows) {
    return collect_totals(rows);
}

// Reads rows exactly as collect_automation_totals does; a time limit has to come from the query
// itself.
common::Result<std::vector<AutomationTotal>> collect_automation_totals_24h(Statement& rows) {
    return collect_totals(rows);
}

common::Result<std::vector<HealthDayRow>> collect_health_day_rows(Statement& rows) {
    return collect_strictly<HealthDayRow>(rows, [](const Statement& row) {
        HealthDayRow record;
        std::int64_t sent = 0;
        std::string failure;
        if (read_into(row.text(0), record.day, failure) &&
            read_into(row.text(1), record.state_json, failure) &&
            read_into(row.int64(2), sent, failure)) {
            record.sent = sent != 0;
            return common::Result<HealthDayRow>(std::move(record));
        }
        return common::Result<HealthDayRow>(common::fail(std::move(failure)));
    });
}

common::Result<std::vector<ClaimsColumn>> collect_claims_columns(Statement& rows) {
    return collect_strictly<ClaimsColumn>(rows, [](const Statement& row) {
        ClaimsColumn column;
        std::string failure;
        if (read_into(row.text(1), column.name, failure) &&
            read_into(row.int64(3), column.not_null, failure)) {
            return common::Result<ClaimsColumn>(std::move(column));
        }
        return common::Result<ClaimsColumn>(common::fail(std::move(failure)));
    });
}

common::Result<std::vector<RewardMigrationRow>> collect_reward_migration_rows(Statement& rows) {
    return collect_strictly<RewardMigrationRow>(rows, [](const Statement& row) {
        RewardMigrationRow record;
        std::string failure;
        // The template and the amount use the optional readers because both may be NULL; a NULL in
        // the other columns is not expected by this record.
        if (read_into(row.int64(0), record.id, failure) &&
            read_into(row.text(1), record.timestamp, failure) &&
            read_into(row.text(2), record.automation_name, failure) &&
            read_into(row.integer<std::int32_t>(3), record.dry_run, failure) &&
            read_into(row.optional_text(4), record.template_name, failure) &&
            read_into(row.optional_int64(5), record.gem_amount, failure)) {
            return common::Result<RewardMigrationRow>(std::move(record));
        }
        return common::Result<RewardMigrationRow>(common::fail(std::move(failure)));
    });
}

}  // namespace corvane::db
