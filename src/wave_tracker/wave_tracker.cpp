/*
 * Decides from successive readings which wave and tier count as confirmed, and reports them as
 * JSON. update_wave_reading filters a reading and hands a usable wave to take_wave, which compares
 * it with the previous one and stamps the confirmation instants. Lapsing needs no timer: the
 * confirmed values stay stored, and current_tier and wave_status_json hide them once their
 * instants are missing or stale. Readings have to arrive in capture order, as older ones are
 * dropped.
 */
#include "wave_tracker/wave_tracker.hpp"

#include <algorithm>
#include <chrono>

#include "common/log.hpp"
#include "json/field_writers.hpp"

namespace corvane::wave_tracker {

namespace {

constexpr common::Duration confirmation_window = std::chrono::seconds(6);
constexpr std::uint64_t max_wave_step = 100;

// Confirmations are fresh for 6 s; one dated after `now` never is.
bool fresh(const std::optional<common::MonoTime>& at, common::MonoTime now) {
    return at && *at <= now && now - *at <= confirmation_window;
}

// |a - b| without overflow for any two i64 values.
std::uint64_t distance(std::int64_t a, std::int64_t b) {
    // Subtracting after the conversion to unsigned wraps correctly: 1 and -1 give 2.
    return a >= b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                  : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
}

void note_failure(WaveTracker& tracker, const std::string& message) {
    // A repeated message is logged once; a successful OCR clears the stored error, so the same
    // failure is then logged again.
    if (!tracker.error || *tracker.error != message) {
        common::logger("app_lib::wave_tracker")->warn("Wave OCR unavailable: {}", message);
        tracker.error = message;
    }
}

void take_wave(WaveTracker& tracker, std::int64_t w, std::optional<std::int64_t> t,
               common::MonoTime read_at) {
    // Within one battle the wave does not fall and the tier stays put, so either change withdraws
    // the current confirmation at once, before a second reading has backed the new values.
    const bool contradiction =
        (tracker.wave && w < *tracker.wave) || (t && tracker.tier && *t != *tracker.tier);
    if (contradiction) {
        tracker.wave_confirmed_at.reset();
        tracker.tier_confirmed_at.reset();
    }
    const auto& previous = tracker.previous;
    bool confirms = false;
    if (previous) {
        const common::Duration gap =
            previous->at > read_at ? common::Duration::zero() : read_at - previous->at;
        // Both readings must lie on the same side of the confirmed wave. With 50 confirmed, 52
        // followed by 49 confirms nothing although they are close; a second 49 then does, and the
        // wave drops to 49.
        const bool same_side =
            !tracker.wave || ((w < *tracker.wave) == (previous->wave < *tracker.wave));
        confirms = gap <= confirmation_window && same_side &&
                   distance(w, previous->wave) <= max_wave_step &&
                   (!t || !previous->tier || *t == *previous->tier);
    }
    if (confirms) {
        tracker.wave = w;
        tracker.scheduled_wave = std::min(previous->wave, w);
        tracker.wave_confirmed_at = read_at;
        // The old tier belongs to the contradicted state, so it goes unless the two readings below
        // agree on a new one.
        if (contradiction)
            tracker.tier.reset();
        if (t && previous->tier && *t == *previous->tier) {
            tracker.tier = t;
            tracker.tier_confirmed_at = read_at;
        }
    }
    // Stored even when nothing was confirmed, so that the next reading can confirm this one.
    tracker.previous = PreviousWaveReading{t, w, read_at};
}

}  // namespace

void update_wave_reading(WaveTracker& tracker, bool visible, const WaveReading& reading,
                         common::MonoTime read_at) {
    tracker.visible = visible;
    if (!visible) {
        tracker.previous.reset();
        tracker.wave_confirmed_at.reset();
        tracker.tier_confirmed_at.reset();
        return;
    }
    if (reading.kind == WaveReading::Kind::not_attempted)
        return;
    // Taking the same frame twice would let a reading confirm itself.
    if (tracker.read_at && read_at <= *tracker.read_at)
        return;
    tracker.read_at = read_at;

    if (reading.kind == WaveReading::Kind::ocr_failed) {
        note_failure(tracker, reading.message);
        tracker.previous.reset();
        // The tier's instant is kept. If later readings confirm the wave again without showing a
        // tier, a tier confirmed at most 6 s ago counts once more.
        tracker.wave_confirmed_at.reset();
        return;
    }
    tracker.error.reset();
    if (!reading.wave) {
        tracker.previous.reset();
        tracker.wave_confirmed_at.reset();
        return;
    }
    take_wave(tracker, *reading.wave, reading.tier, read_at);
}

std::optional<std::int64_t> current_tier(const WaveTracker& tracker, common::MonoTime now) {
    if (tracker.visible && tracker.wave && fresh(tracker.wave_confirmed_at, now) && tracker.tier &&
        fresh(tracker.tier_confirmed_at, now)) {
        return tracker.tier;
    }
    return std::nullopt;
}

json::Value wave_status_json(const WaveTracker& tracker, common::MonoTime now) {
    const bool wave_current =
        tracker.visible && tracker.wave && fresh(tracker.wave_confirmed_at, now);
    auto age = [now](const std::optional<common::MonoTime>& at) -> std::optional<std::uint64_t> {
        if (!at)
            return std::nullopt;
        return common::age_ms(*at, now);
    };
    json::Value status = json::Value::object();
    json::write_json_field_opt_i64(status, "current_tier", current_tier(tracker, now));
    json::write_json_field_opt_i64(status, "current_wave",
                                   wave_current ? tracker.wave : std::nullopt);
    json::write_json_field_opt_i64(status, "scheduled_wave",
                                   wave_current ? tracker.scheduled_wave : std::nullopt);
    // The ages are written whether or not the wave is current, so an age above 6000 can stand
    // beside a null current_wave.
    json::write_json_field_opt_u64(status, "wave_confirmed_age_ms", age(tracker.wave_confirmed_at));
    json::write_json_field_opt_text(status, "wave_ocr_error", tracker.error);
    json::write_json_field_opt_u64(status, "wave_ocr_ms", tracker.ocr_ms);
    json::write_json_field_opt_u64(status, "wave_read_age_ms", age(tracker.read_at));
    json::write_json_field_bool(status, "wave_visible", tracker.visible);
    return status;
}

}  // namespace corvane::wave_tracker
