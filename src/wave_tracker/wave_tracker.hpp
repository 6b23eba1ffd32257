#pragma once
// The one shared record of the battle's confirmed wave and tier. A wave counts only once two
// readings close in time and in value agree; it lapses after 6 s without a new confirmation, on a
// contradicting, failed or wave-less reading, and when the wave line is no longer expected on
// screen. The engine owns the tracker behind its poisoning lock and passes the current instant in.
// Log target "app_lib::wave_tracker".

#include <cstdint>
#include <optional>
#include <string>

#include "common/clock.hpp"
#include "json/value.hpp"
#include "wave_tracker/wave_reading.hpp"

namespace corvane::wave_tracker {

// The last reading taken into account that had a wave.
struct PreviousWaveReading {
    std::optional<std::int64_t> tier;
    std::int64_t wave = 0;
    common::MonoTime at;
};

struct WaveTracker {
    std::optional<std::int64_t> wave;            // the confirmed wave
    std::optional<std::int64_t> tier;            // the confirmed tier
    std::optional<std::int64_t> scheduled_wave;  // the smaller wave of the last confirmation
    std::optional<std::uint64_t> ocr_ms;         // the last wave OCR job's duration (the engine's)
    std::optional<PreviousWaveReading> previous;
    std::optional<std::string> error;  // the last OCR failure's text
    std::optional<common::MonoTime> tier_confirmed_at;
    std::optional<common::MonoTime> read_at;  // capture instant of the last reading used
    std::optional<common::MonoTime> wave_confirmed_at;
    std::optional<common::MonoTime> last_job_at;  // the engine's wave-job pacing
    bool visible = false;  // whether the wave line was expected on screen at the last update

    // Every field back to its initial value (a new device or game package).
    void clear() { *this = WaveTracker{}; }
};

// Feeds one reading of the frame captured at `read_at`; `visible` is the caller's judgement that
// the wave line should be on screen.
void update_wave_reading(WaveTracker& tracker, bool visible, const WaveReading& reading,
                         common::MonoTime read_at);

// The confirmed tier while both the wave and the tier confirmations are at most 6 s old at `now`.
std::optional<std::int64_t> current_tier(const WaveTracker& tracker, common::MonoTime now);

// The engine status's `battle` object: current_tier, current_wave, scheduled_wave,
// wave_confirmed_age_ms, wave_ocr_error, wave_ocr_ms, wave_read_age_ms, wave_visible; nulls
// written.
json::Value wave_status_json(const WaveTracker& tracker, common::MonoTime now);

}  // namespace corvane::wave_tracker
