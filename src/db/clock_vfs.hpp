#pragma once
// A thin SQLite VFS that runs SQL's 'now' from the program's injected wall clock.
//
// Every entry is forwarded to the default VFS except the current-time entries, which read the
// clock, so claim timestamps written by SQLite and the 24-hour window of the statistics follow
// the same clock as the rest of the program (and a test's fake clock).

#include <memory>
#include <string>

#include <sqlite3.h>

#include "common/clock.hpp"
#include "common/result.hpp"

namespace corvane::db {

class ClockVfs {
public:
    // Registers a new VFS under a process-unique name (not as the default VFS).
    static common::Result<std::unique_ptr<ClockVfs>> register_new(
        std::shared_ptr<common::Clock> clock);

    // Unregisters the VFS; every connection that uses it must be closed before.
    ~ClockVfs();
    ClockVfs(const ClockVfs&) = delete;
    ClockVfs& operator=(const ClockVfs&) = delete;

    // The name to pass to sqlite3_open_v2 for every connection to the file.
    const std::string& name() const { return name_; }
    // The default VFS that every other entry goes to.
    sqlite3_vfs* base() const { return base_; }

private:
    ClockVfs(sqlite3_vfs* base, std::shared_ptr<common::Clock> clock, std::string name);

    static int current_time_int64(sqlite3_vfs* vfs, sqlite3_int64* julian_millis);
    static int current_time(sqlite3_vfs* vfs, double* julian_day);

    sqlite3_vfs vfs_{};
    sqlite3_vfs* base_;
    std::shared_ptr<common::Clock> clock_;
    std::string name_;
};

// Milliseconds since the Julian epoch (noon UTC, 24 November 4714 BC), the form SQLite asks for.
sqlite3_int64 julian_millis(common::WallTime time);

}  // namespace corvane::db
