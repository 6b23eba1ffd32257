/*
 * Runs the worker that refreshes the game profile: supplies its device and reader functions,
 * starts its thread, and guards the state it shares with callers. The worker repeats refresh steps
 * until stop is set, and an exception in a step becomes an error in the state rather than the end
 * of the thread. Each reset of the state raises its generation, and a pass publishes only if
 * device and generation still match those it began with. The device setting is read before the
 * state lock is taken, and replaced snapshots are let go after it is released.
 */
#include "game_profile/service.hpp"

#include <utility>

#include "adb/devices.hpp"
#include "adb/save_transfer.hpp"
#include "common/log.hpp"
#include "common/panic_message.hpp"
#include "common/thread_name.hpp"
#include "common/unicode.hpp"
#include "db/settings.hpp"
#include "game_profile/cache.hpp"
#include "game_profile/export/save_profile.hpp"
#include "game_profile/export/tool_export.hpp"
#include "game_profile/refresh.hpp"

namespace corvane::game_profile {

namespace {

std::string text_of(const adb::FileBytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A reset of the service's state; without a worker nothing would ever carry out the refresh it
// requests, so the state keeps showing why.
void reset_service_state(const GameProfileService& service, GameProfileState& state,
                         std::string device) {
    reset_profile_state(state, std::move(device), service.parts.clock->now_mono());
    if (service.start_error) {
        state.refresh_requested = false;
        state.last_error = service.start_error;
    }
}

// With no database the setting reads as empty, which stands for the automatic choice.
std::string device_setting(const GameProfileService& service) {
    return service.database ? read_profile_device_setting(*service.database) : std::string();
}

}  // namespace

ProfileDeviceLink adb_profile_link() {
    ProfileDeviceLink link;
    link.resolve = [](std::string_view requested) { return adb::resolve_device(requested); };
    link.pull_save = [](std::string_view serial) -> common::Result<std::string> {
        auto pulled = adb::pull_player_save(serial);
        if (!pulled)
            return common::fail(std::move(pulled).error());
        return text_of(*pulled);
    };
    // Keeps three results apart: a failed pull, an empty optional when there is no export, and the
    // bytes. The refresh treats each differently.
    link.pull_export = [](std::string_view serial) -> common::Result<std::optional<std::string>> {
        auto pulled = adb::pull_tool_export(serial);
        if (!pulled)
            return common::fail(std::move(pulled).error());
        if (!*pulled)
            return std::optional<std::string>();
        return std::optional<std::string>(text_of(**pulled));
    };
    return link;
}

ProfileReaders default_profile_readers() {
    ProfileReaders readers;
    readers.load_cached_snapshot = load_cached_snapshot;
    readers.read_save_profile = read_save_profile;
    readers.read_tool_export_profile = read_tool_export_profile;
    readers.read_tool_export_meta = read_tool_export_meta;
    readers.store_profile_snapshot = store_profile_snapshot;
    return readers;
}

std::shared_ptr<GameProfileService> start_profile_worker(std::shared_ptr<db::Database> database,
                                                         const std::filesystem::path& data_dir,
                                                         ProfileWorkerParts parts) {
    auto service = std::make_shared<GameProfileService>();
    service->root = data_dir / "game-profiles";
    service->database = std::move(database);
    service->parts = std::move(parts);
    std::string device = device_setting(*service);
    {
        auto state = lock_profile_state(*service);
        state->device = std::move(device);
        // Due now, so the worker's first step refreshes without waiting.
        state->next_due = service->parts.clock->now_mono();
    }
    // The thread holds its own shared_ptr, so the service stays alive even if its other owners let
    // go before the detached thread ends.
    auto started = service->parts.starter([service] { profile_worker_thread(service); });
    if (started) {
        started->detach();
        return service;
    }
    service->start_error = std::string(kCouldNotStartWorker) + started.error();
    auto state = lock_profile_state(*service);
    state->refresh_requested = false;
    state->last_error = service->start_error;
    return service;
}

void profile_worker_thread(std::shared_ptr<GameProfileService> service) {
    common::set_current_thread_name("game-profile");
    profile_worker_loop(*service);
    // The last act: nothing of the service is touched after the signal but the reference.
    std::lock_guard held(service->ended_mutex);
    // Set and signalled under the mutex, so a waiter cannot return before notify_all is done.
    service->ended = true;
    service->ended_signal.notify_all();
}

void profile_worker_loop(GameProfileService& service) {
    while (!service.stop.load())
        profile_worker_step(service);
}

void profile_worker_step(GameProfileService& service) {
    try {
        refresh_profile_step(service);
    } catch (...) {
        const std::string message =
            common::panic_message(std::current_exception(), kNonStringPanic);
        if (service.parts.health)
            service.parts.health->record_panic_caught();
        common::logger(kCacheLogTarget)->error("{}{}", kWorkerRecovered, message);
        // Without a later due time, a step that throws each time would run again at once in a
        // tight loop; the request is dropped below for the same reason. The snapshot is kept.
        const common::MonoTime due = service.parts.clock->now_mono() + kRefreshInterval;
        auto state = lock_profile_state(service);
        state->refresh_requested = false;
        state->refreshing = false;
        state->next_due = due;
        state->last_error = std::string(kWorkerInternalError);
    }
}

std::string read_profile_device_setting(db::Database& database) {
    const auto read = db::get_setting(database, "adb_device");
    // A failed read, a missing value and a value that is not a string all count as the automatic
    // choice.
    if (!read || !read->has_value() || !(*read)->is_string())
        return {};
    return std::string(common::trim_white_space((*read)->get_ref<const std::string&>()));
}

common::PoisonMutex<GameProfileState>::Guard lock_profile_state(GameProfileService& service) {
    auto guard = service.state.lock_ignoring_poison();
    if (service.state.is_poisoned())
        common::logger(kCacheLogTarget)->warn(kStateLockPoisoned);
    return guard;
}

void reset_profile_state(GameProfileState& state, std::string device, common::MonoTime now) {
    state.device = std::move(device);
    // Marks a running pass as stale even when the device is the same: a pass begun in generation 4
    // finds 5, and its outcome is dropped.
    ++state.generation;
    state.refresh_requested = true;
    state.refreshing = false;
    state.snapshot.reset();
    state.last_error.reset();
    state.last_attempt_at.reset();
    state.next_due = now;
}

void sync_profile_device(GameProfileService& service) {
    std::string device = device_setting(service);
    std::shared_ptr<const GameProfile> dropped;
    auto state = lock_profile_state(service);
    if (device == state->device)
        return;
    // Taken out first, so the reset frees no profile; dropped is declared before state and is
    // therefore destroyed after the lock is released.
    dropped = std::move(state->snapshot);
    reset_service_state(service, *state, std::move(device));
    service.wake.notify_one();
}

// Unlike sync_profile_device, this resets even when the setting has not changed, which forces a
// new refresh.
void reset_profile_device(GameProfileService& service) {
    std::string device = device_setting(service);
    std::shared_ptr<const GameProfile> dropped;
    {
        auto state = lock_profile_state(service);
        dropped = std::move(state->snapshot);
        reset_service_state(service, *state, std::move(device));
    }
    service.wake.notify_one();
}

bool refresh_still_current(GameProfileService& service, std::string_view device,
                           std::uint64_t generation) {
    // Applies a changed setting first: that resets the state, so the comparison below then fails
    // for the running pass.
    sync_profile_device(service);
    auto state = lock_profile_state(service);
    return !service.stop.load() && state->device == device && state->generation == generation;
}

void publish_refresh_outcome(GameProfileService& service, std::string_view device,
                             std::uint64_t generation, RefreshOutcome outcome) {
    sync_profile_device(service);
    // Built and released outside the lock.
    std::shared_ptr<const GameProfile> installed;
    if (auto* profile = std::get_if<GameProfile>(&outcome))
        installed = std::make_shared<const GameProfile>(std::move(*profile));
    // The interval counts from the end of the pass, and after an error just as after a success.
    const common::MonoTime due = service.parts.clock->now_mono() + kRefreshInterval;
    auto state = lock_profile_state(service);
    if (service.stop.load() || state->device != device || state->generation != generation)
        return;
    state->refreshing = false;
    state->next_due = due;
    if (installed) {
        // installed now holds the previous snapshot and, being declared before state, releases it
        // after the lock.
        std::swap(state->snapshot, installed);
        state->last_error.reset();
    } else {
        // An error leaves the snapshot in place, so the last good profile stays visible beside it.
        state->last_error = std::move(std::get<std::string>(outcome));
    }
}

// Only asks for the end: a pass in progress runs on to its next check. wait_for_worker_end tells
// when the thread is done.
void stop_profile_worker(GameProfileService& service) {
    service.stop.store(true);
    service.wake.notify_all();
}

// True at once when the worker has already ended, since the flag outlasts the signal; false when
// the timeout passes first.
bool wait_for_worker_end(GameProfileService& service, std::chrono::milliseconds timeout) {
    std::unique_lock held(service.ended_mutex);
    return service.ended_signal.wait_for(held, timeout, [&] { return service.ended; });
}

}  // namespace corvane::game_profile
