#pragma once
// The game profile service: the profile shown for the chosen device, the state of the refresh that
// keeps it current, and the "game-profile" worker thread that refreshes it. The state lock is held
// only to copy or set fields and for the worker's bounded wait: never over a setting read, an adb
// run, a file or a parse, so never together with the database lock.
//
// The game_profile unit holds this service, one refresh pass (refresh.hpp), the status the page
// polls, the profile cache's files (cache.hpp) and the cached snapshot loader; the catalog, the
// profile record and the save decoder are its nested units model, export and nrbf.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/clock.hpp"
#include "common/health_sink.hpp"
#include "common/poison_mutex.hpp"
#include "common/result.hpp"
#include "common/thread_starter.hpp"
#include "db/database.hpp"
#include "game_profile/cached_snapshot.hpp"
#include "game_profile/export/profile_record.hpp"
#include "game_profile/export/tool_export_record.hpp"

namespace corvane::game_profile {

// The time from a published outcome to the next automatic refresh.
inline constexpr std::chrono::seconds kRefreshInterval{120};
// The longest wait of an idle worker step.
inline constexpr std::chrono::seconds kIdleWait{1};

inline constexpr std::string_view kCouldNotStartWorker = "Could not start profile worker: ";
inline constexpr std::string_view kWorkerInternalError =
    "Could not read the game save because of an internal error";
inline constexpr std::string_view kWorkerRecovered = "Game Profile worker recovered from a panic: ";
inline constexpr std::string_view kNonStringPanic = "non-string panic payload";
inline constexpr std::string_view kStateLockPoisoned =
    "Game Profile state lock was poisoned; recovering";

// Only read or written with the service's state lock held.
struct GameProfileState {
    std::string device;  // the trimmed "adb_device" setting; "" for the automatic choice
    std::optional<std::string> last_error;
    std::optional<std::string> last_attempt_at;  // when the last refresh began, RFC 3339 UTC
    common::MonoTime next_due{};
    std::uint64_t generation = 0;  // one more at every reset
    std::shared_ptr<const GameProfile> snapshot;
    bool refresh_requested = true;
    bool refreshing = false;
};

// The device operations a refresh uses; the serial reaches adb only as an argument element.
struct ProfileDeviceLink {
    std::function<common::Result<std::string>(std::string_view requested)> resolve;
    std::function<common::Result<std::string>(std::string_view serial)> pull_save;
    // None when the game wrote no tool export.
    std::function<common::Result<std::optional<std::string>>(std::string_view serial)> pull_export;
};

// adb::resolve_device, adb::pull_player_save and adb::pull_tool_export.
ProfileDeviceLink adb_profile_link();

// The cache and the profile readers a refresh uses.
struct ProfileReaders {
    std::function<CachedSnapshot(const std::filesystem::path& root, std::string_view serial)>
        load_cached_snapshot;
    std::function<common::Result<GameProfile>(std::string_view bytes, std::string_view serial,
                                              std::string_view acquired_at)>
        read_save_profile;
    std::function<common::Result<GameProfile>(std::string_view bytes, std::string_view serial,
                                              std::string_view acquired_at)>
        read_tool_export_profile;
    std::function<common::Result<ToolExport>(std::string_view bytes, std::string_view acquired_at)>
        read_tool_export_meta;
    std::function<common::Result<void>(const std::filesystem::path& root,
                                       const GameProfile& profile, std::string_view data_bytes,
                                       std::optional<std::string_view> export_bytes)>
        store_profile_snapshot;
};

// The functions of the cache and of game_profile/export.
ProfileReaders default_profile_readers();

// The worker's seams, each the production one unless a test gives another. The monotonic clock
// times next_due, the waits and the pause between attempts; the wall clock the RFC 3339 times and
// the snapshot's age.
struct ProfileWorkerParts {
    std::shared_ptr<common::Clock> clock = common::system_clock();
    common::ThreadStarter starter = common::default_thread_starter();
    std::shared_ptr<common::HealthSink> health = common::shared_health_sink();
    ProfileDeviceLink link = adb_profile_link();
    ProfileReaders readers = default_profile_readers();
};

struct GameProfileService {
    std::filesystem::path root;  // <data folder>/game-profiles
    std::shared_ptr<db::Database> database;
    common::PoisonMutex<GameProfileState> state;
    std::condition_variable wake;  // paired with the state lock
    std::atomic<bool> stop{false};
    ProfileWorkerParts parts;
    // "Could not start profile worker: {e}" when no worker runs; set before the service is handed
    // out and never changed after.
    std::optional<std::string> start_error;

    // Signalled by the worker thread as its last act (for tests).
    std::mutex ended_mutex;
    std::condition_variable ended_signal;
    bool ended = false;
};

// The service with the setting's device and the initial state, root <data_dir>/game-profiles, and
// its detached worker thread "game-profile". A thread that cannot be started leaves the service
// without a worker, its error in last_error.
std::shared_ptr<GameProfileService> start_profile_worker(std::shared_ptr<db::Database> database,
                                                         const std::filesystem::path& data_dir,
                                                         ProfileWorkerParts parts = {});

// The thread's body: the loop, then the end signal.
void profile_worker_thread(std::shared_ptr<GameProfileService> service);
// Refresh steps until stop is set, each through profile_worker_step.
void profile_worker_loop(GameProfileService& service);
// One refresh step; a failure escaping it is counted, logged and recovered (the error shown, the
// next refresh in 120 s).
void profile_worker_step(GameProfileService& service);

// The "adb_device" setting: a JSON text trimmed of Unicode white space; "" for anything else or a
// failed read.
std::string read_profile_device_setting(db::Database& database);

// The state lock, taken even when poisoned (with a WARN at each such acquisition).
common::PoisonMutex<GameProfileState>::Guard lock_profile_state(GameProfileService& service);

// With the lock held: the state of a new device or generation, due now.
void reset_profile_state(GameProfileState& state, std::string device, common::MonoTime now);

// A changed setting resets the state (and wakes the worker); the same setting changes nothing.
void sync_profile_device(GameProfileService& service);
// Resets the state with the setting whether or not it changed, then wakes the worker.
void reset_profile_device(GameProfileService& service);
// Whether a refresh begun for `device` and `generation` may still commit.
bool refresh_still_current(GameProfileService& service, std::string_view device,
                           std::uint64_t generation);

// A refresh's outcome: the new profile or the error text.
using RefreshOutcome = std::variant<GameProfile, std::string>;

// Installs the outcome unless stop is set or the device or generation moved on.
void publish_refresh_outcome(GameProfileService& service, std::string_view device,
                             std::uint64_t generation, RefreshOutcome outcome);

// Sets stop and wakes every waiter, without the lock and without waiting for the thread.
void stop_profile_worker(GameProfileService& service);

// Tests: whether the worker thread ended within the timeout.
bool wait_for_worker_end(GameProfileService& service, std::chrono::milliseconds timeout);

}  // namespace corvane::game_profile
