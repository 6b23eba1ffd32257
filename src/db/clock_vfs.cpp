/*
 * Wraps SQLite's default VFS so that connections opened under the wrapper's name read the time
 * from an injected clock. Registration finds the default VFS, builds a wrapper around it and adds
 * that to SQLite's list under a fresh name. SQLite then calls the static functions here, which
 * recover the ClockVfs from pAppData and either pass the call to the base VFS or, for the time,
 * convert the clock's reading to Julian milliseconds. The wrapper has to outlive the connections
 * that use it, because SQLite holds pointers into it.
 */
#include "db/clock_vfs.hpp"

#include <atomic>
#include <chrono>

#include <fmt/format.h>

#include "db/error.hpp"

namespace corvane::db {

namespace {

// 1970-01-01T00:00:00Z is Julian day 2440587.5.
constexpr sqlite3_int64 kUnixEpochJulianMillis = 210866760000000;
constexpr double kMillisPerDay = 86400000.0;

// pAppData points at the ClockVfs that owns the sqlite3_vfs.
sqlite3_vfs* base_of(sqlite3_vfs* vfs) {
    return static_cast<ClockVfs*>(vfs->pAppData)->base();
}

// The base gets itself as the first argument, not the wrapper, since its functions expect their
// own pAppData. Its xOpen also installs its own I/O methods in `file`, so later reads, writes and
// locks bypass this wrapper.
int forward_open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags,
                 int* out_flags) {
    sqlite3_vfs* base = base_of(vfs);
    return base->xOpen(base, name, file, flags, out_flags);
}
int forward_delete(sqlite3_vfs* vfs, const char* name, int sync_dir) {
    sqlite3_vfs* base = base_of(vfs);
    return base->xDelete(base, name, sync_dir);
}
int forward_access(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
    sqlite3_vfs* base = base_of(vfs);
    return base->xAccess(base, name, flags, result);
}
int forward_full_pathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
    sqlite3_vfs* base = base_of(vfs);
    return base->xFullPathname(base, name, size, out);
}
void* forward_dl_open(sqlite3_vfs* vfs, const char* name) {
    sqlite3_vfs* base = base_of(vfs);
    return base->xDlOpen(base, name);
}
void forward_dl_error(sqlite3_vfs* vfs, int size, char* out) {
    sqlite3_vfs* base = base_of(vfs);
    base->xDlError(base, size, out);
}
void (*forward_dl_sym(sqlite3_vfs* vfs, void* library, const char* symbol))(void) {
    sqlite3_vfs* base = base_of(vfs);
    return base->xDlSym(base, library, symbol);
}
void forward_dl_close(sqlite3_vfs* vfs, void* library) {
    sqlite3_vfs* base = base_of(vfs);
    base->xDlClose(base, library);
}
int forward_randomness(sqlite3_vfs* vfs, int size, char* out) {
    sqlite3_vfs* base = base_of(vfs);
    return base->xRandomness(base, size, out);
}
int forward_sleep(sqlite3_vfs* vfs, int micros) {
    sqlite3_vfs* base = base_of(vfs);
    return base->xSleep(base, micros);
}
// A base without this entry reports 0, meaning no system error code.
int forward_get_last_error(sqlite3_vfs* vfs, int size, char* out) {
    sqlite3_vfs* base = base_of(vfs);
    return base->xGetLastError != nullptr ? base->xGetLastError(base, size, out) : 0;
}
int forward_set_system_call(sqlite3_vfs* vfs, const char* name, sqlite3_syscall_ptr call) {
    sqlite3_vfs* base = base_of(vfs);
    return base->xSetSystemCall(base, name, call);
}
sqlite3_syscall_ptr forward_get_system_call(sqlite3_vfs* vfs, const char* name) {
    sqlite3_vfs* base = base_of(vfs);
    return base->xGetSystemCall(base, name);
}
const char* forward_next_system_call(sqlite3_vfs* vfs, const char* name) {
    sqlite3_vfs* base = base_of(vfs);
    return base->xNextSystemCall(base, name);
}

// Atomic, so that stores opened on different threads still get distinct VFS names.
std::atomic<unsigned> next_vfs_number{1};

}  // namespace

// Flooring rounds towards the past on both sides of 1970: 0.5 ms before the epoch becomes -1, not
// 0, and gives 210866759999999.
sqlite3_int64 julian_millis(common::WallTime time) {
    const auto since_epoch =
        std::chrono::floor<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return kUnixEpochJulianMillis + static_cast<sqlite3_int64>(since_epoch);
}

// SQLite keeps the addresses stored here: pAppData is this object and zName points into name_. The
// object must therefore stay where it was built.
ClockVfs::ClockVfs(sqlite3_vfs* base, std::shared_ptr<common::Clock> clock, std::string name)
    : base_(base), clock_(std::move(clock)), name_(std::move(name)) {
    // Capped at 3, the newest layout filled in below; a higher number would promise SQLite entries
    // that are not set.
    vfs_.iVersion = base->iVersion < 3 ? base->iVersion : 3;
    // SQLite allocates this many bytes for each file object, which the base's xOpen fills, so the
    // size must be the base's.
    vfs_.szOsFile = base->szOsFile;
    vfs_.mxPathname = base->mxPathname;
    vfs_.zName = name_.c_str();
    vfs_.pAppData = this;
    vfs_.xOpen = forward_open;
    vfs_.xDelete = forward_delete;
    vfs_.xAccess = forward_access;
    vfs_.xFullPathname = forward_full_pathname;
    // An optional entry the base lacks stays null, so SQLite sees it as absent and no forwarder
    // calls a null pointer.
    vfs_.xDlOpen = base->xDlOpen != nullptr ? forward_dl_open : nullptr;
    vfs_.xDlError = base->xDlError != nullptr ? forward_dl_error : nullptr;
    vfs_.xDlSym = base->xDlSym != nullptr ? forward_dl_sym : nullptr;
    vfs_.xDlClose = base->xDlClose != nullptr ? forward_dl_close : nullptr;
    vfs_.xRandomness = forward_randomness;
    vfs_.xSleep = forward_sleep;
    vfs_.xCurrentTime = current_time;
    vfs_.xGetLastError = forward_get_last_error;
    // With version 1 SQLite never looks at this entry and uses xCurrentTime instead.
    if (vfs_.iVersion >= 2)
        vfs_.xCurrentTimeInt64 = current_time_int64;
    if (vfs_.iVersion >= 3) {
        vfs_.xSetSystemCall = base->xSetSystemCall != nullptr ? forward_set_system_call : nullptr;
        vfs_.xGetSystemCall = base->xGetSystemCall != nullptr ? forward_get_system_call : nullptr;
        vfs_.xNextSystemCall =
            base->xNextSystemCall != nullptr ? forward_next_system_call : nullptr;
    }
}

common::Result<std::unique_ptr<ClockVfs>> ClockVfs::register_new(
    std::shared_ptr<common::Clock> clock) {
    if (const int rc = sqlite3_initialize(); rc != SQLITE_OK) {
        return common::fail(db_error_text(rc));
    }
    sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
    if (base == nullptr)
        return common::fail("SQLite has no default VFS");
    auto name = fmt::format("corvane-clock-{}", next_vfs_number.fetch_add(1));
    std::unique_ptr<ClockVfs> vfs(new ClockVfs(base, std::move(clock), std::move(name)));
    // The 0 keeps the existing default, so only connections that ask for this name get the
    // injected clock.
    if (const int rc = sqlite3_vfs_register(&vfs->vfs_, 0); rc != SQLITE_OK) {
        return common::fail(db_error_text(rc));
    }
    return vfs;
}

ClockVfs::~ClockVfs() {
    sqlite3_vfs_unregister(&vfs_);
}

int ClockVfs::current_time_int64(sqlite3_vfs* vfs, sqlite3_int64* out) {
    const auto* self = static_cast<const ClockVfs*>(vfs->pAppData);
    *out = julian_millis(self->clock_->now_wall());
    return SQLITE_OK;
}

// Fractional days for callers of the older entry: 210866760000000 ms / 86400000 gives 2440587.5,
// the start of 1970.
int ClockVfs::current_time(sqlite3_vfs* vfs, double* julian_day) {
    sqlite3_int64 millis = 0;
    current_time_int64(vfs, &millis);
    *julian_day = static_cast<double>(millis) / kMillisPerDay;
    return SQLITE_OK;
}

}  // namespace corvane::db
