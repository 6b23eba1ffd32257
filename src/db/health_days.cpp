/*
 * Reads and writes the health_days table inside run_locked, which serialises use of the shared
 * connection and turns a poisoned lock or closed database into a failure before any SQL runs. The
 * writes share one helper that binds and runs their SQL, while the reads take their rows directly
 * or through a collector. The sent flag drops to 0 on each store and rises to 1 only through the
 * marking call, so a store that follows a mark undoes it.
 */
#include "db/health_days.hpp"

#include <utility>

#include "db/run_locked.hpp"
#include "db/statement.hpp"

namespace corvane::db {

namespace {

// Runs one statement that takes the day as ?1 (and the state text as ?2 when given).
common::Result<void> run_day_statement(Database& database, std::string_view sql,
                                       std::string_view day,
                                       std::optional<std::string_view> state_json = {}) {
    return detail::run_locked(database, [&](sqlite3* connection) -> common::Result<void> {
        auto statement = Statement::prepare(connection, sql);
        if (!statement)
            return common::fail(std::move(statement).error());
        if (auto bound = statement->bind_text(1, day); !bound)
            return bound;
        // Only the upsert has a ?2. SQLite refuses a bind to a parameter the statement does not
        // contain, so the mark and prune calls must leave the state text out.
        if (state_json) {
            if (auto bound = statement->bind_text(2, *state_json); !bound)
                return bound;
        }
        return statement->run();
    });
}

}  // namespace

common::Result<std::optional<HealthDay>> get_health_day(Database& database, std::string_view day) {
    using Outcome = common::Result<std::optional<HealthDay>>;
    return detail::run_locked(database, [&](sqlite3* connection) -> Outcome {
        auto statement = Statement::prepare(
            connection, "SELECT state_json, sent FROM health_days WHERE day = ?1");
        if (!statement)
            return common::fail(std::move(statement).error());
        if (auto bound = statement->bind_text(1, day); !bound)
            return common::fail(bound.error());
        // `day` is the primary key, so one step settles it: there is a single row or none, and
        // none is a success, not a failure.
        auto stepped = statement->step();
        if (!stepped)
            return common::fail(std::move(stepped).error());
        if (!*stepped)
            return std::optional<HealthDay>();
        auto state_json = statement->text(0);
        if (!state_json)
            return common::fail(std::move(state_json).error());
        auto sent = statement->int64(1);
        if (!sent)
            return common::fail(std::move(sent).error());
        return std::optional<HealthDay>(HealthDay{std::move(*state_json), *sent != 0});
    });
}

common::Result<std::vector<HealthDayRow>> list_health_days(Database& database) {
    using Outcome = common::Result<std::vector<HealthDayRow>>;
    return detail::run_locked(database, [&](sqlite3* connection) -> Outcome {
        auto statement = Statement::prepare(
            connection, "SELECT day, state_json, sent FROM health_days ORDER BY day DESC");
        if (!statement)
            return common::fail(std::move(statement).error());
        return collect_health_day_rows(*statement);
    });
}

common::Result<void> upsert_health_day(Database& database, std::string_view day,
                                       std::string_view state_json) {
    // The flag is cleared even when the new text equals the stored one, because the conflict
    // branch does not compare them.
    return run_day_statement(database,
                             "INSERT INTO health_days (day, state_json, sent) VALUES (?1, ?2, 0) "
                             "ON CONFLICT(day) DO UPDATE SET state_json = excluded.state_json, "
                             "sent = 0",
                             day, state_json);
}

common::Result<void> mark_health_day_sent(Database& database, std::string_view day) {
    return run_day_statement(database, "UPDATE health_days SET sent = 1 WHERE day = ?1", day);
}

common::Result<void> prune_health_days(Database& database, std::string_view cutoff_day) {
    // The comparison is on text, so it follows the calendar only for zero-padded, year-first days:
    // "09" sorts before "10", but an unpadded "9" would sort after it and stay.
    return run_day_statement(database, "DELETE FROM health_days WHERE day < ?1", cutoff_day);
}

}  // namespace corvane::db
