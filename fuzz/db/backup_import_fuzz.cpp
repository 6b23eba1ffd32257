// Arbitrary bytes as a backup: parsed as JSON and, when they parse, imported into an in-memory
// store. After every input the store is either unchanged or holds exactly what the counts say.
// The import from the text, which reads the claims one at a time, must give what the import of
// the parsed value gave: the same counts or the same failure, and the same rows.

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "common/clock.hpp"
#include "db/backup.hpp"
#include "db/database.hpp"
#include "json/value.hpp"

namespace {

using corvane::db::Database;

// The result stays -1 when the query can't be prepared or gives no row, so a failed query isn't
// taken for an empty table.
std::int64_t count(Database& database, const char* sql) {
    std::int64_t rows = -1;
    (void)database.run_holding_lock([&](sqlite3* connection) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection, sql, -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            rows = sqlite3_column_int64(statement, 0);
        }
        // Finalizing a null statement does nothing, so a failed prepare needs no branch of its
        // own.
        sqlite3_finalize(statement);
    });
    return rows;
}

// One claim and two settings, one of them program state that an import keeps.
void seed(Database& database) {
    (void)database.run_holding_lock([](sqlite3* connection) {
        // The deletes come first, so the same call fills a new store and puts back the starting
        // state after an import.
        sqlite3_exec(connection,
                     "DELETE FROM claims; DELETE FROM settings;"
                     "INSERT INTO claims (timestamp, automation_name, gem_type, gem_amount) "
                     "VALUES ('2026-08-26T09:00:00.000Z', 'static_gem', 's', 6);"
                     "INSERT INTO settings (key, value_json) VALUES ('engine.desired_running', "
                     "'true'), ('adb_device', '\"\"');",
                     nullptr, nullptr, nullptr);
    });
}

// Opened and seeded on the first call, then kept for the life of the process: what one input
// leaves behind, the next one sees.
Database& store() {
    static std::shared_ptr<Database> database = [] {
        auto opened = corvane::db::open_database("file:fuzz-backup?mode=memory",
                                                 std::make_shared<corvane::common::FakeClock>());
        if (!opened)
            std::abort();
        seed(**opened);
        return *opened;
    }();
    return *database;
}

}  // namespace

// Prints the claims as text so that two imports compare as strings. The id orders the rows but
// isn't printed, so a difference in numbering alone doesn't count.
std::string rows(Database& database) {
    std::string text;
    (void)database.run_holding_lock([&](sqlite3* connection) {
        sqlite3_stmt* statement = nullptr;
        // quote() keeps types apart: an SQL NULL prints as NULL, the text NULL as 'NULL'.
        if (sqlite3_prepare_v2(connection,
                               "SELECT quote(timestamp), quote(automation_name), quote(gem_type), "
                               "quote(template), quote(x), quote(y), quote(confidence), dry_run, "
                               "gem_amount FROM claims ORDER BY id",
                               -1, &statement, nullptr) != SQLITE_OK) {
            return;
        }
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int column = 0; column < 9; ++column) {
                // An SQL NULL in dry_run or gem_amount, which aren't quoted, comes back as a null
                // pointer and prints as "?".
                const auto* value = sqlite3_column_text(statement, column);
                text += value != nullptr ? reinterpret_cast<const char*>(value) : "?";
                text += ',';
            }
            text += '\n';
        }
        sqlite3_finalize(statement);
    });
    return text;
}

// The prefix keeps a failure apart from counts, as no JSON text starts with it.
std::string outcome_text(const corvane::common::Result<corvane::json::Value>& outcome) {
    return outcome ? corvane::json::to_compact_text(*outcome) : "failed: " + outcome.error();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto backup = corvane::json::parse_json_value(text);
    if (!backup)
        return 0;
    Database& database = store();
    auto counts = corvane::db::import_database_json(database, *backup);
    // Taken before the reseed, which deletes these rows.
    const std::string rows_from_value = rows(database);
    // Both imports must start from the same state, or their results could differ for that reason
    // alone.
    seed(database);
    auto from_text = corvane::db::import_database_text(database, std::string(text));
    if (outcome_text(from_text) != outcome_text(counts) || rows(database) != rows_from_value)
        std::abort();
    const auto claims = count(database, "SELECT COUNT(*) FROM claims");
    const auto settings = count(database, "SELECT COUNT(*) FROM settings");
    if (!counts) {
        // A failed import must leave the seed's one claim and two settings.
        if (claims != 1 || settings != 2)
            std::abort();
        return 0;
    }
    const auto imported_claims = corvane::json::as_signed((*counts)["claims_imported"]);
    const auto imported_settings = corvane::json::as_signed((*counts)["settings_imported"]);
    // Imported claims replace the seeded one, while the kept engine.desired_running row adds one
    // to the settings: 3 imported make 4 rows.
    if (!imported_claims || !imported_settings || claims != *imported_claims ||
        settings != *imported_settings + 1) {
        std::abort();
    }
    // Restores the seed for the next input; the failure path returns without this, having just
    // checked the seeded counts.
    seed(database);
    return 0;
}
