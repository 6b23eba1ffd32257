/*
 * Runs one pass of the profile refresh: waits when nothing is due, else pulls a device's data,
 * turns it into a profile, stores it and publishes the outcome. A pass copies the device,
 * generation and snapshot out of the shared state at its start, then does its transfers and
 * parsing without the state lock. Because the state can be reset meanwhile, the pass checks
 * between stages that it is still current, and the publish compares device and generation once
 * more. Both kinds of data end in commit_checks and then store_and_publish.
 */
#include "game_profile/refresh.hpp"

#include <optional>
#include <string>
#include <utility>

#include "common/log.hpp"
#include "common/utc_time.hpp"
#include "game_profile/cache.hpp"
#include "game_profile/export/identity.hpp"

namespace corvane::game_profile {

namespace {

// What a pass works with: the copies taken when it began and the chosen serial.
struct Pass {
    GameProfileService& service;
    std::string device;
    std::uint64_t generation = 0;
    std::shared_ptr<const GameProfile> initial;
    std::string serial;

    void publish(RefreshOutcome outcome) const {
        publish_refresh_outcome(service, device, generation, std::move(outcome));
    }
    bool still_current() const { return refresh_still_current(service, device, generation); }
};

enum class DataKind { save, tool_export };

std::shared_ptr<const GameProfile> current_snapshot(GameProfileService& service) {
    auto state = lock_profile_state(service);
    return state->snapshot;
}

std::string now_text(const common::Clock& clock) {
    return common::format_rfc3339_utc(clock.now_wall());
}

// 10. Whether the pass may store and publish its profile; what it published when not.
bool commit_checks(const Pass& pass) {
    // 10.1 (a stale outcome: the publish discards it).
    if (!pass.still_current()) {
        pass.publish(std::string(kSelectedDeviceChanged));
        return false;
    }
    // 10.2 The automatic choice must still pick the same device.
    if (pass.device.empty()) {
        // An empty device means the automatic choice, so device and generation stay the same when
        // another device takes its place. If the pass read from A and the choice is now B, A's
        // profile is neither stored nor published.
        auto again = pass.service.parts.link.resolve("");
        if (!again) {
            pass.publish(std::move(again).error());
            return false;
        }
        if (*again != pass.serial) {
            pass.publish(std::string(kAutomaticDeviceChanged));
            return false;
        }
    }
    return true;
}

// The store's error, else the profile.
void store_and_publish(const Pass& pass, GameProfile profile, std::string_view data,
                       std::optional<std::string_view> export_bytes) {
    // Storing comes first, so a failed store publishes its error and the snapshot in memory stays
    // as it was.
    auto stored = pass.service.parts.readers.store_profile_snapshot(pass.service.root, profile,
                                                                    data, export_bytes);
    if (!stored)
        pass.publish(std::move(stored).error());
    else
        pass.publish(std::move(profile));
}

// 7. A tool export: its bytes are both the data file and the export text.
void finish_tool_export(const Pass& pass, GameProfile profile, const std::string& data) {
    if (!commit_checks(pass))
        return;
    store_and_publish(pass, std::move(profile), data, std::string_view(data));
}

// 8. A save, with the tool export beside it.
void finish_save(const Pass& pass, GameProfile profile, const std::string& data,
                 const std::string& acquired_at) {
    // 8.1 The previous profile's record stands in when the new export cannot be read.
    const auto previous = current_snapshot(pass.service);
    // Stays empty unless the snapshot in memory is of the same device and account, so another
    // account's export record is not attached to this save.
    std::optional<ToolExport> fallback;
    if (previous && previous->source_device == pass.serial &&
        previous->identity.account_key == profile.identity.account_key)
        fallback = previous->tool_export;

    // 8.2
    std::optional<std::string> export_bytes;
    auto pulled = pass.service.parts.link.pull_export(pass.serial);
    if (!pulled) {
        profile.tool_export = fallback;
        // A failed export does not fail the refresh: the save's profile goes on to the store,
        // carrying this error beside the older record, if there is one.
        profile.tool_export_error = std::move(pulled).error();
    } else if (!*pulled) {
        // No export on the device is not an error. Both fields are cleared because the profile may
        // be a copy of the last snapshot and still hold its values.
        profile.tool_export.reset();
        profile.tool_export_error.reset();
    } else {
        auto meta = pass.service.parts.readers.read_tool_export_meta(**pulled, acquired_at);
        if (meta) {
            profile.tool_export = std::move(*meta);
            profile.tool_export_error.reset();
            // Moved only after the metadata was read from these bytes. The failing branches leave
            // export_bytes empty, so the store is not given an unreadable export.
            export_bytes = std::move(**pulled);
        } else {
            profile.tool_export = fallback;
            profile.tool_export_error = std::move(meta).error();
        }
    }

    // 8.3
    if (!commit_checks(pass))
        return;
    store_and_publish(pass, std::move(profile), data,
                      export_bytes ? std::optional<std::string_view>(*export_bytes) : std::nullopt);
}

// Lets the caller add exactly one full stop: both "bad header" and "bad header..." end as "bad
// header."
std::string without_trailing_dots(std::string text) {
    while (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

}  // namespace

bool is_gzip_data(std::string_view bytes) {
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
           static_cast<unsigned char>(bytes[1]) == 0x8B;
}

void refresh_profile_step(GameProfileService& service) {
    common::Clock& clock = *service.parts.clock;
    const ProfileDeviceLink& link = service.parts.link;
    const ProfileReaders& readers = service.parts.readers;

    // 1. Due test.
    sync_profile_device(service);
    const std::string began_at = now_text(clock);
    Pass pass{service, {}, 0, {}, {}};
    {
        auto state = lock_profile_state(service);
        if (!state->refresh_requested && clock.now_mono() < state->next_due) {
            // Sleeps with the lock released until a refresh is requested, the service stops or
            // kIdleWait passes. The step returns in each case, and the next one tests afresh what
            // is due.
            clock.wait_for(state.unique_lock(), service.wake, kIdleWait,
                           [&] { return state->refresh_requested || service.stop.load(); });
            return;
        }
        // 2. Begin.
        state->refresh_requested = false;
        // The request is cleared at the start, not the end, so one made during the pass survives
        // it and starts another. Each return below either has published an outcome or follows a
        // reset or stop.
        state->refreshing = true;
        state->last_attempt_at = began_at;
        pass.device = state->device;
        pass.generation = state->generation;
        pass.initial = state->snapshot;
    }

    // 3. Choose the device.
    auto serial = link.resolve(pass.device);
    if (!serial) {
        pass.publish(std::move(serial).error());
        return;
    }
    pass.serial = std::move(*serial);

    // 4. A reset or stop has already set the state.
    if (!pass.still_current())
        return;

    // 5. The cached snapshot, shown while this refresh goes on.
    if (!pass.initial) {
        CachedSnapshot cached = readers.load_cached_snapshot(service.root, pass.serial);
        if (cached.outcome == CacheOutcome::invalid) {
            common::logger(kCacheLogTarget)->warn(kInvalidCacheIgnored);
        } else if (cached.outcome == CacheOutcome::snapshot && cached.profile &&
                   pass.still_current()) {
            auto loaded = std::make_shared<const GameProfile>(std::move(*cached.profile));
            auto state = lock_profile_state(service);
            // A reset may have come between the check above and this lock, so the generation is
            // compared again. loaded is declared before state, so whatever it holds after the swap
            // is released once the lock is gone.
            if (state->generation == pass.generation)
                std::swap(state->snapshot, loaded);
        }
    }

    // 6. Attempts.
    std::string last_parse_error;
    // Only a failed parse leads to a second attempt, which pulls the data again; an error from the
    // export pull ends the pass at once.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        // 6.1 (a stale outcome: the publish discards it).
        if (!pass.still_current()) {
            pass.publish(std::string(kSelectedDeviceChanged));
            return;
        }
        // 6.2-6.3 The save when it is gzip data, else the tool export.
        std::string data;
        DataKind kind = DataKind::save;
        auto save = link.pull_save(pass.serial);
        if (save && is_gzip_data(*save)) {
            data = std::move(*save);
        } else {
            auto exported = link.pull_export(pass.serial);
            if (!exported) {
                pass.publish(std::move(exported).error());
                return;
            }
            if (!*exported) {
                // Neither source gave usable data: a save that arrived but is not gzip gets the
                // notice, one that could not be pulled gets its own error.
                pass.publish(save ? std::string(ENCRYPTED_SAVE_NOTICE) : std::move(save).error());
                return;
            }
            data = std::move(**exported);
            kind = DataKind::tool_export;
        }
        // 6.4
        const std::string acquired_at = now_text(clock);

        // 6.5 Unchanged bytes of the same device and kind: the snapshot with the new time.
        std::optional<GameProfile> profile;
        // Read again on each attempt, so a snapshot that step 5 took from the cache counts too,
        // and the same bytes need no second parse.
        const auto current = current_snapshot(service);
        if (current && current->source_device == pass.serial &&
            (current->source == "tool_export") == (kind == DataKind::tool_export) &&
            current->sha256 == sha256_hex(data)) {
            // The snapshot is shared and const, so the new time goes into a copy.
            profile = *current;
            profile->acquired_at = acquired_at;
        } else {
            // 6.6
            auto parsed = kind == DataKind::tool_export
                              ? readers.read_tool_export_profile(data, pass.serial, acquired_at)
                              : readers.read_save_profile(data, pass.serial, acquired_at);
            if (!parsed) {
                last_parse_error = std::move(parsed).error();
                if (attempt == 1)
                    clock.sleep_for(kRetryPause);
                continue;
            }
            profile = std::move(*parsed);
        }
        if (kind == DataKind::tool_export)
            finish_tool_export(pass, std::move(*profile), data);
        else
            finish_save(pass, std::move(*profile), data, acquired_at);
        return;
    }

    // 9. Two failed parses.
    std::string error =
        std::string(kIncompleteSave) + without_trailing_dots(std::move(last_parse_error)) + ".";
    // pass.initial is what was in memory when the pass began; publishing an error leaves the
    // snapshot in place.
    if (pass.initial)
        error += kPreviousSnapshotRetained;
    pass.publish(std::move(error));
}

}  // namespace corvane::game_profile
