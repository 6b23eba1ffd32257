#pragma once
// The per-device choice between raw and PNG captures. A device whose raw capture fails three
// times in a row is captured as PNG for a while (30 s, or 600 s when the device answered with
// unusable output but PNG works), then the raw path is probed once; each failed probe doubles the
// wait up to 1800 s. A device that falls back again soon after recovering starts at twice its
// last wait. The map's lock is only held to read and change entries, never while a command runs.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.hpp"
#include "common/poison_mutex.hpp"

namespace corvane::adb {

struct CaptureFallbackState {
    std::uint32_t consecutive_failures = 0;
    std::optional<common::Duration> png_delay;  // present exactly while in PNG mode
    common::MonoTime png_until{};
    std::optional<common::Duration> previous_delay;  // the delay in force when PNG mode last ended
    common::MonoTime previous_delay_ended_at{};
};

// What one frame does, decided under the lock.
enum class RawCapturePlan {
    raw,       // try raw with the normal deadline, PNG for this frame when it fails
    png_only,  // PNG only; the state stays as it is
    reprobe,   // PNG mode's wait is over: try raw once with the short deadline
};

enum class FallbackLogLevel { debug, info, warn };

struct FallbackLogLine {
    FallbackLogLevel level;
    std::string text;
};

inline constexpr common::Duration raw_capture_deadline = std::chrono::seconds(7);
inline constexpr common::Duration raw_reprobe_deadline = std::chrono::milliseconds(2500);
inline constexpr common::Duration png_delay_short = std::chrono::seconds(30);
inline constexpr common::Duration png_delay_output = std::chrono::seconds(600);
inline constexpr common::Duration png_delay_max = std::chrono::seconds(1800);

class CaptureFallbackMap {
public:
    // True when no device has an entry.
    bool empty();

    // The default device was found for a call without a serial: the entry of the empty key goes.
    void forget_default_key();

    // Looks the key up; a re-probe moves png_until on by png_delay first, so that callers arriving
    // while it runs stay on PNG.
    RawCapturePlan begin(const std::string& key, common::MonoTime now);

    // A raw capture worked. Returns the line to log, if any.
    std::optional<FallbackLogLine> raw_succeeded(const std::string& key, bool reprobe,
                                                 common::MonoTime now);

    // A raw capture failed. `output_failure_with_png`: the device's output was unusable and the
    // PNG of this frame worked (the long wait). Returns the line to log.
    FallbackLogLine raw_failed(const std::string& key, bool reprobe, bool output_failure_with_png,
                               std::string_view error, common::MonoTime now);

    // A raw failure without a serial resolved the default device late: the empty key's entry
    // goes and `serial` gets a fresh entry unless it has one (the failure is not counted).
    FallbackLogLine raw_failed_after_late_resolution(const std::string& serial,
                                                     std::string_view error);

    // A copy of the key's entry, for tests and diagnostics.
    std::optional<CaptureFallbackState> entry(const std::string& key);

    // The lock itself: tests poison it to check that the map is taken over as it is.
    common::PoisonMutex<std::map<std::string, CaptureFallbackState>>& mutex() { return entries_; }

private:
    common::PoisonMutex<std::map<std::string, CaptureFallbackState>> entries_;
};

// The process's map; entries live as long as the process.
CaptureFallbackMap& process_capture_fallback();

}  // namespace corvane::adb
