/*
 * Brings the claims table to its current shape and amounts inside one transaction. The way
 * gem_amount is declared picks the query for candidate rows, and these become a list of ids and
 * new amounts before anything is written. With no update and no rebuild to do, the work ends
 * there. Otherwise the file is copied, a missing column is added, the updates are applied and the
 * table is rebuilt if needed, in that order. Failures travel up as text to the entry point, which
 * rolls back.
 */
#include "db/migration.hpp"

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/log.hpp"
#include "common/unicode.hpp"
#include "common/utc_time.hpp"
#include "db/claims.hpp"
#include "db/error.hpp"
#include "db/row_collectors.hpp"
#include "db/schema.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"

namespace corvane::db {

namespace {

// How claims declares gem_amount; only `required`, meaning NOT NULL, needs no rebuild.
enum class AmountColumn { missing, nullable, required };

struct Update {
    std::int64_t id;
    std::int64_t amount;
};

// Pages copied per backup step: a 250-page file takes three steps, the first two returning
// SQLITE_OK and the last SQLITE_DONE.
constexpr int kBackupPagesPerStep = 100;

struct CloseConnection {
    void operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }
};
using OwnedConnection = std::unique_ptr<sqlite3, CloseConnection>;

std::shared_ptr<spdlog::logger> db_log() {
    return common::logger("app_lib::db");
}

common::Result<AmountColumn> amount_column(sqlite3* connection) {
    auto statement = Statement::prepare(connection, "PRAGMA table_info(claims)");
    if (!statement)
        return common::fail(std::move(statement).error());
    auto columns = collect_claims_columns(*statement);
    if (!columns)
        return common::fail(std::move(columns).error());
    for (const auto& column : *columns) {
        if (column.name == "gem_amount") {
            return column.not_null != 0 ? AmountColumn::required : AmountColumn::nullable;
        }
    }
    return AmountColumn::missing;
}

common::Result<std::vector<RewardMigrationRow>> candidate_rows(sqlite3* connection,
                                                               AmountColumn column) {
    // Without the column each claim is a candidate, and the literal NULL keeps six result columns
    // so that one collector reads both queries. With it, only rows with no amount or a possibly
    // outdated 5 are fetched.
    const char* sql =
        column == AmountColumn::missing
            ? "SELECT id, timestamp, automation_name, dry_run, template, NULL FROM claims"
            : "SELECT id, timestamp, automation_name, dry_run, template, gem_amount FROM claims "
              "WHERE gem_amount IS NULL OR (automation_name = 'static_gem' AND dry_run = 0 AND "
              "gem_amount = 5 AND template IN ('Static Gem Claim Button', 'Claim Gems Home'))";
    auto statement = Statement::prepare(connection, sql);
    if (!statement)
        return common::fail(std::move(statement).error());
    return collect_reward_migration_rows(*statement);
}

// The amount a row keeps when its timestamp cannot be read.
std::int64_t legacy_amount(const RewardMigrationRow& row) {
    // Dry runs are tested first, so a static_gem row with dry_run 1 gets 0, not 5.
    if (row.dry_run != 0)
        return 0;
    if (row.automation_name == "static_gem")
        return 5;
    if (row.automation_name == "moving_gem")
        return 2;
    return 0;
}

// Turns candidates into planned writes without touching the database. A stored 5 that
// upgraded_gem_amount answers with 6 yields an update, while an answer of 5 yields none; if the
// lookup fails, the stored amount stays.
std::vector<Update> schedule_updates(const std::vector<RewardMigrationRow>& rows) {
    std::vector<Update> updates;
    std::size_t skipped = 0;
    const auto skip = [&](const RewardMigrationRow& row, const std::string& reason) {
        db_log()->warn("Claim {} skipped by the reward migration ({}); keeping legacy amount",
                       row.id, reason);
        ++skipped;
    };
    for (const auto& row : rows) {
        if (row.gem_amount) {
            const std::optional<std::string_view> template_name =
                row.template_name ? std::optional<std::string_view>(*row.template_name)
                                  : std::nullopt;
            auto upgraded = upgraded_gem_amount(*row.gem_amount, row.automation_name, template_name,
                                                row.timestamp);
            if (!upgraded) {
                skip(row, upgraded.error());
            } else if (*upgraded != *row.gem_amount) {
                updates.push_back({row.id, *upgraded});
            }
        } else {
            auto amount = default_gem_amount(row.automation_name, row.timestamp, row.dry_run != 0);
            if (!amount) {
                skip(row, amount.error());
                // Unlike a row that already has an amount, this one still needs a value: a
                // static_gem claim with dry_run 0 gets 5.
                updates.push_back({row.id, legacy_amount(row)});
            } else {
                updates.push_back({row.id, *amount});
            }
        }
    }
    if (skipped > 0) {
        db_log()->warn("Reward migration skipped {} claim(s) with unparseable timestamps", skipped);
    }
    return updates;
}

// Copies the file as it is now through a read-only second connection and the online backup.
common::Result<void> write_copy(const std::filesystem::path& path,
                                const std::filesystem::path& copy, const std::string& vfs_name) {
    // SQLite does not back up through a connection that is in a write transaction, as the
    // migrating one is, so the source is opened anew and sees only committed data.
    sqlite3* raw_source = nullptr;
    const int source_rc =
        sqlite3_open_v2(path.c_str(), &raw_source, SQLITE_OPEN_READONLY, vfs_name.c_str());
    // Owned before the result is checked, since a failed open usually still returns a handle,
    // which holds the error text and must be closed.
    OwnedConnection source(raw_source);
    if (source_rc != SQLITE_OK) {
        return common::fail(raw_source != nullptr ? db_error_text(raw_source)
                                                  : db_error_text(source_rc));
    }
    sqlite3* raw_target = nullptr;
    const int target_rc = sqlite3_open_v2(
        copy.c_str(), &raw_target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs_name.c_str());
    OwnedConnection target(raw_target);
    if (target_rc != SQLITE_OK) {
        return common::fail(raw_target != nullptr ? db_error_text(raw_target)
                                                  : db_error_text(target_rc));
    }
    sqlite3_backup* backup = sqlite3_backup_init(target.get(), "main", source.get(), "main");
    if (backup == nullptr)
        return common::fail(db_error_text(target.get()));
    int rc = SQLITE_OK;
    do {
        // A busy or locked source ends the copy at once: nothing may wait here.
        rc = sqlite3_backup_step(backup, kBackupPagesPerStep);
    } while (rc == SQLITE_OK);
    // Finished before any return, so the backup is released before both connections close. Its
    // result does not report a busy or locked step, which is why `rc` is checked as well.
    const int finished = sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE)
        return common::fail(db_error_text(rc));
    if (finished != SQLITE_OK)
        return common::fail(db_error_text(target.get()));
    db_log()->info("Claim reward migration backup: {}", copy.string());
    return {};
}

common::Result<void> apply_updates(sqlite3* connection, const std::vector<Update>& updates) {
    auto statement =
        Statement::prepare(connection, "UPDATE claims SET gem_amount = ?1 WHERE id = ?2");
    if (!statement)
        return common::fail(std::move(statement).error());
    for (const auto& update : updates) {
        // A statement that has been stepped must be reset before it takes new bindings; on the
        // first pass the reset changes nothing.
        if (auto reset = sqlite3_reset(statement->handle()); reset != SQLITE_OK) {
            return common::fail(db_error_text(connection));
        }
        if (auto bound = statement->bind_integer(1, update.amount); !bound)
            return bound;
        if (auto bound = statement->bind_integer(2, update.id); !bound)
            return bound;
        if (auto ran = statement->run(); !ran)
            return ran;
    }
    return {};
}

common::Result<void> migrate_in_transaction(sqlite3* connection, const std::filesystem::path& path,
                                            const common::Clock& clock,
                                            const std::string& vfs_name) {
    auto column = amount_column(connection);
    if (!column)
        return common::fail(std::move(column).error());
    auto rows = candidate_rows(connection, *column);
    if (!rows)
        return common::fail(std::move(rows).error());
    const std::vector<Update> updates = schedule_updates(*rows);
    const bool needs_rebuild = *column != AmountColumn::required;
    // A table that already has its final form and no amounts to change ends here, so such a start
    // writes no copy.
    if (updates.empty() && !needs_rebuild)
        return {};

    // The copy comes before the first write, and a failed copy stops the migration with the table
    // unchanged.
    if (auto copied = write_copy(path, pre_migration_copy_path(path, clock.now_wall()), vfs_name);
        !copied) {
        return copied;
    }
    // Added as nullable, since SQLite cannot add a NOT NULL column without a default to a table
    // that holds rows; the rebuild tightens it.
    if (*column == AmountColumn::missing) {
        if (auto added = exec(connection, "ALTER TABLE claims ADD COLUMN gem_amount INTEGER");
            !added) {
            return added;
        }
    }
    // Runs before the rebuild, because the rebuild writes 0 for an amount that is still NULL.
    if (auto applied = apply_updates(connection, updates); !applied)
        return applied;
    if (needs_rebuild) {
        if (auto rebuilt = rebuild_claims_table(connection); !rebuilt)
            return rebuilt;
        db_log()->info("Claims table rebuilt with the current schema constraints");
    }
    return {};
}

}  // namespace

std::filesystem::path pre_migration_copy_path(const std::filesystem::path& path,
                                              common::WallTime now) {
    const std::string name = path.filename().string();
    std::string stem = "claims";
    // Validity is judged on the whole file name, but only the last extension is dropped:
    // `store.v2.db` gives the stem `store.v2`.
    if (!name.empty() && common::is_valid_utf8(name))
        stem = path.stem().string();
    return path.parent_path() /
           (stem + ".before-gem-rewards-" + common::format_utc_compact_nanos(now) + ".db");
}

common::Result<void> rebuild_claims_table(sqlite3* connection) {
    // The copied amounts must meet the new NOT NULL and CHECK rules, so NULL and -3 both become 0
    // while 6 stays 6. The old table must have gem_amount by now, and the caller's transaction is
    // what undoes a batch that fails halfway.
    std::string batch = "CREATE TABLE claims_migrated (";
    batch += kClaimsColumns;
    batch +=
        ");\n"
        "INSERT INTO claims_migrated (id, timestamp, automation_name, gem_type, template, x, y, "
        "confidence, dry_run, gem_amount) SELECT id, timestamp, automation_name, gem_type, "
        "template, x, y, confidence, dry_run, MAX(COALESCE(gem_amount, 0), 0) FROM claims ORDER "
        "BY id;\n"
        "DROP TABLE claims;\n"
        "ALTER TABLE claims_migrated RENAME TO claims;\n";
    // The indexes go last: dropping the old table drops its indexes too, and before that IF NOT
    // EXISTS would find the old names and create nothing.
    batch += kClaimsIndexes;
    return exec(connection, batch);
}

common::Result<void> migrate_claim_rewards(sqlite3* connection, const std::filesystem::path& path,
                                           const common::Clock& clock,
                                           const std::string& vfs_name) {
    // Taking the write lock before the first read keeps other connections from changing claims
    // between the scan, the copy and the updates.
    if (auto begun = exec(connection, "BEGIN IMMEDIATE"); !begun)
        return begun;
    if (auto migrated = migrate_in_transaction(connection, path, clock, vfs_name); !migrated) {
        detail::roll_back_open_transaction(connection);
        return migrated;
    }
    if (auto committed = exec(connection, "COMMIT"); !committed) {
        // A failed COMMIT, for example on a busy file, can leave the transaction open.
        detail::roll_back_open_transaction(connection);
        return committed;
    }
    return {};
}

}  // namespace corvane::db
