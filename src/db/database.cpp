#include "db/database.hpp"

#include <sqlite3.h>

#include <string_view>
#include <system_error>

#include "common/log.hpp"
#include "db/clock_vfs.hpp"
#include "db/error.hpp"
#include "db/migration.hpp"
#include "db/saturating_sum.hpp"
#include "db/schema.hpp"
#include "db/statement.hpp"

namespace corvane::db {

namespace {

constexpr int kOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
constexpr int kBusyTimeoutMillis = 5000;

// A URI names no folder of the file system to create.
bool is_uri(std::string_view path) {
    return path.starts_with("file:");
}

}  // namespace

void Database::CloseConnection::operator()(sqlite3* connection) const {
    // Every statement is finalized by its owner before the handle goes away.
    sqlite3_close_v2(connection);
}

Database::Database(std::filesystem::path path, std::shared_ptr<common::Clock> clock,
                   std::unique_ptr<ClockVfs> vfs,
                   std::unique_ptr<sqlite3, CloseConnection> connection)
    : path_(std::move(path)),
      clock_(std::move(clock)),
      vfs_(std::move(vfs)),
      owned_connection_(std::move(connection)),
      connection_(owned_connection_.get()) {}

Database::~Database() = default;

const std::string& Database::vfs_name() const {
    return vfs_->name();
}

void Database::close() {
    // A poisoned lock still guards a connection, which no operation uses any more.
    auto guard = connection_.lock_ignoring_poison();
    *guard = nullptr;
    owned_connection_.reset();
}

common::Result<void> Database::run_holding_lock(const std::function<void(sqlite3*)>& body) {
    auto guard = connection_.lock();
    if (!guard)
        return common::fail(guard.error().what());
    if (**guard == nullptr)
        return common::fail(closed_database_text);
    body(**guard);
    return {};
}

common::Result<std::shared_ptr<Database>> open_database(const std::filesystem::path& path,
                                                        std::shared_ptr<common::Clock> clock) {
    // Nothing of opening may throw past the store (allocation, file-system errors).
    try {
        return Database::open_checked(path, std::move(clock));
    } catch (const std::exception& error) {
        return common::fail(error.what());
    }
}

common::Result<std::shared_ptr<Database>> Database::open_checked(
    const std::filesystem::path& path, std::shared_ptr<common::Clock> clock) {
    const std::string path_text = path.string();

    // A folder that cannot be made shows up as SQLite's failure to open the file.
    if (!is_uri(path_text) && path.has_parent_path()) {
        std::error_code ignored;
        std::filesystem::create_directories(path.parent_path(), ignored);
    }

    auto vfs = ClockVfs::register_new(clock);
    if (!vfs)
        return common::fail(std::move(vfs).error());

    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path_text.c_str(), &raw, kOpenFlags, (*vfs)->name().c_str());
    std::unique_ptr<sqlite3, CloseConnection> connection(raw);
    if (rc != SQLITE_OK) {
        return common::fail(raw != nullptr ? db_error_text(raw) : db_error_text(rc));
    }
    if (sqlite3_busy_timeout(raw, kBusyTimeoutMillis) != SQLITE_OK) {
        return common::fail(db_error_text(raw));
    }
    if (auto sum = register_saturating_sum(raw); !sum)
        return common::fail(sum.error());
    // The mode SQLite reports back is not examined: a file that cannot use WAL (an in-memory
    // database) keeps working in its own mode.
    if (auto wal = exec(raw, "PRAGMA journal_mode=WAL;"); !wal)
        return common::fail(wal.error());
    if (auto schema = exec(raw, schema_batch()); !schema)
        return common::fail(schema.error());
    if (auto migrated = migrate_claim_rewards(raw, path, *clock, (*vfs)->name()); !migrated) {
        return common::fail(migrated.error());
    }

    common::logger("app_lib::db")->info("Database opened: {}", path_text);
    return std::shared_ptr<Database>(
        new Database(path, std::move(clock), std::move(*vfs), std::move(connection)));
}

}  // namespace corvane::db
