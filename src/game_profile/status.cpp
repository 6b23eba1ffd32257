/*
 * Answers a polling page from the state the profile worker keeps, passes on a request for a new
 * refresh, and fetches the export text behind the profile on show. Fields are copied out under the
 * state lock; the age, the status word and the cached file are dealt with after it is released.
 * The status and the refresh request sync with the device setting first, so a changed device
 * resets the state before it is copied. Reading the export skips that sync and uses the snapshot
 * held at that moment.
 */
#include "game_profile/status.hpp"

#include <chrono>
#include <utility>

#include "common/unicode.hpp"
#include "common/utc_time.hpp"
#include "game_profile/cache.hpp"
#include "game_profile/export/tool_export.hpp"
#include "game_profile/refresh.hpp"

namespace corvane::game_profile {

namespace {

// Whole seconds from the acquisition to now, truncated, 0 when it lies ahead; none when the text
// is no RFC 3339 date and time.
std::optional<std::int64_t> age_of(std::string_view acquired_at, common::WallTime now) {
    const auto parts = common::parse_rfc3339_parts(acquired_at);
    if (!parts)
        return std::nullopt;
    const auto since_epoch = now.time_since_epoch();
    const std::int64_t now_seconds = std::chrono::floor<std::chrono::seconds>(since_epoch).count();
    const std::int64_t now_nanos =
        (since_epoch - std::chrono::floor<std::chrono::seconds>(since_epoch)).count();
    // The floor of the difference; the clamp below makes it the truncation.
    std::int64_t seconds = now_seconds - parts->unix_seconds;
    // With now at 100.2 s and the acquisition at 97.9 s, 100 - 97 gives 3; 0.2 is below 0.9, so
    // one comes off and 2 is left.
    if (now_nanos < parts->unix_nanos)
        --seconds;
    return seconds < 0 ? 0 : seconds;
}

}  // namespace

GameProfileStatus profile_status(GameProfileService& service) {
    sync_profile_device(service);
    const common::WallTime now = service.parts.clock->now_wall();
    GameProfileStatus status;
    {
        auto state = lock_profile_state(service);
        status.selected_device = state->device;
        status.generation = state->generation;
        // A request the worker has not picked up yet counts as refreshing too.
        status.refreshing = state->refreshing || state->refresh_requested;
        status.error = state->last_error;
        status.last_attempt_at = state->last_attempt_at;
        status.profile = state->snapshot;
    }
    // The first match wins: a refresh outranks an error, and an error outranks a profile. The
    // error text and the profile stay in the record whichever word is chosen.
    status.status = status.refreshing ? "refreshing"
                    : status.error    ? "error"
                    : status.profile  ? "ready"
                                      : "empty";
    status.needs_tool_export = status.error == ENCRYPTED_SAVE_NOTICE;
    if (status.profile)
        status.age_seconds = age_of(status.profile->acquired_at, now);
    // An age of 600 is not yet stale, 601 is. No profile, or an acquisition time that does not
    // parse, leaves no age and counts as stale.
    status.stale = !status.age_seconds || *status.age_seconds > kStaleAfterSeconds || status.error;
    return status;
}

json::Value write_profile_status(const GameProfileStatus& status) {
    json::Value object = json::Value::object();
    object["debug_mode"] = status.debug_mode;
    object["selected_device"] = status.selected_device;
    object["generation"] = status.generation;
    object["refreshing"] = status.refreshing;
    object["status"] = status.status;
    object["error"] = status.error ? json::Value(*status.error) : json::Value();
    object["needs_tool_export"] = status.needs_tool_export;
    object["last_attempt_at"] =
        status.last_attempt_at ? json::Value(*status.last_attempt_at) : json::Value();
    object["age_seconds"] = status.age_seconds ? json::Value(*status.age_seconds) : json::Value();
    object["stale"] = status.stale;
    object["refresh_interval_seconds"] = status.refresh_interval_seconds;
    object["profile"] = status.profile ? write_profile(*status.profile) : json::Value();
    return object;
}

GameProfileStatus request_profile_refresh(GameProfileService& service) {
    sync_profile_device(service);
    {
        auto state = lock_profile_state(service);
        // Dropped while a refresh runs; without a worker nothing would ever carry it out.
        if (!state->refreshing && !service.start_error)
            state->refresh_requested = true;
    }
    // Notified after the lock is released, so the woken worker does not run straight into it.
    service.wake.notify_one();
    return profile_status(service);
}

common::Result<std::optional<SnapshotToolExport>> read_snapshot_tool_export(
    GameProfileService& service) {
    std::shared_ptr<const GameProfile> snapshot;
    {
        auto state = lock_profile_state(service);
        // The shared pointer keeps this profile alive if a reset or a new outcome replaces it
        // during the file read, so the record and the text asked for come from one snapshot.
        snapshot = state->snapshot;
    }
    if (!snapshot || !snapshot->tool_export)
        return std::optional<SnapshotToolExport>();
    auto text = load_cached_tool_export(service.root, snapshot->identity.account_key,
                                        snapshot->tool_export->sha256);
    if (!text)
        return common::fail(std::move(text).error());
    if (!common::is_valid_utf8(*text))
        return common::fail(std::string(kToolExportNotUtf8));
    return std::optional<SnapshotToolExport>(
        SnapshotToolExport{*snapshot->tool_export, std::move(*text)});
}

}  // namespace corvane::game_profile
