#pragma once
// The program's one SQLite store: one connection behind one poisoning lock, shared by
// std::shared_ptr. Every operation of the store holds the lock from its first statement to its
// last, so the connection is opened without SQLite's own mutex.
//
// The db unit holds the schema and its migrations, the settings with their one table of rules
// (setting_rules.hpp), claims, statistics, health days, backups and the clock VFS. The shutdown
// sequence closes the store last, so SQLite folds its write-ahead log in and removes the -wal and
// -shm files.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "common/clock.hpp"
#include "common/poison_mutex.hpp"
#include "common/result.hpp"

struct sqlite3;

namespace corvane::db {

class ClockVfs;

// The error of an operation on a closed database.
inline constexpr const char* closed_database_text = "The database is closed";

namespace detail {
struct DatabaseAccess;
}

class Database {
public:
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The wall clock of claim timestamps, the migration copy's name and the export time; SQL's
    // 'now' on this connection reads it too.
    const std::shared_ptr<common::Clock>& clock() const { return clock_; }
    // The VFS that every connection to this file opens with, so its 'now' follows clock().
    const std::string& vfs_name() const;

    // Closes the connection under the lock, so SQLite checkpoints the write-ahead log and removes
    // it with the shared-memory file; for the end of the program, after everything that writes has
    // stopped. Every later operation fails with closed_database_text; closing again does nothing.
    void close();

    // Test seam: runs `body` on the connection while holding the lock, without the protection of
    // the operations. An exception that leaves `body` is an abnormal end inside the lock and
    // poisons it. Fails with the poisoned-lock text when the lock is already poisoned.
    common::Result<void> run_holding_lock(const std::function<void(sqlite3*)>& body);

private:
    friend struct detail::DatabaseAccess;
    friend common::Result<std::shared_ptr<Database>> open_database(
        const std::filesystem::path& path, std::shared_ptr<common::Clock> clock);

    struct CloseConnection {
        void operator()(sqlite3* connection) const;
    };

    static common::Result<std::shared_ptr<Database>> open_checked(
        const std::filesystem::path& path, std::shared_ptr<common::Clock> clock);

    Database(std::filesystem::path path, std::shared_ptr<common::Clock> clock,
             std::unique_ptr<ClockVfs> vfs, std::unique_ptr<sqlite3, CloseConnection> connection);

    std::filesystem::path path_;
    std::shared_ptr<common::Clock> clock_;
    // Declared before the connection: the VFS is unregistered only after the connection closed.
    std::unique_ptr<ClockVfs> vfs_;
    std::unique_ptr<sqlite3, CloseConnection> owned_connection_;
    common::PoisonMutex<sqlite3*> connection_;
};

// Opens (creating when absent) the database file, sets up the connection, creates what is missing
// of the schema and runs the claim-reward migration. `path` may also be an SQLite URI
// ("file:...?mode=memory"). The error is SQLite's message (or the migration's text).
common::Result<std::shared_ptr<Database>> open_database(const std::filesystem::path& path,
                                                        std::shared_ptr<common::Clock> clock);

}  // namespace corvane::db
