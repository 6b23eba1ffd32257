/*
 * Decides for each device key whether a frame is tried raw or taken as PNG, and moves that choice
 * by the outcomes reported back. A caller asks begin for a plan, captures, and then reports
 * through raw_succeeded or raw_failed, saying whether the attempt was a re-probe. The lock is not
 * held between the two calls, so each report looks at the state afresh: another caller may have
 * changed the mode meanwhile. The time comes in as an argument and log lines go out as return
 * values.
 */
#include "adb/capture_fallback.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace corvane::adb {
namespace {

std::string label_of(const std::string& key) {
    return key.empty() ? "the default device" : key;
}

long long whole_seconds(common::Duration delay) {
    return std::chrono::duration_cast<std::chrono::seconds>(delay).count();
}

// Twice the last wait, but at least base and at most png_delay_max. With base 30 s, a last wait of
// 30 s gives 60 s and one of 1200 s gives 1800 s; with base 600 s, a last wait of 30 s gives 600
// s.
common::Duration grown(common::Duration base, common::Duration last) {
    return std::min(png_delay_max, std::max(base, 2 * last));
}

FallbackLogLine failed_line(const std::string& label, std::string_view error) {
    return {FallbackLogLevel::debug,
            fmt::format("Screen capture on {}: gzip raw capture failed: {}", label, error)};
}

}  // namespace

bool CaptureFallbackMap::empty() {
    auto guard = entries_.lock_ignoring_poison();
    return guard->empty();
}

void CaptureFallbackMap::forget_default_key() {
    auto guard = entries_.lock_ignoring_poison();
    guard->erase(std::string());
}

RawCapturePlan CaptureFallbackMap::begin(const std::string& key, common::MonoTime now) {
    auto guard = entries_.lock_ignoring_poison();
    const auto found = guard->find(key);
    // A key without an entry is not added here; entries come only from failures.
    if (found == guard->end() || !found->second.png_delay)
        return RawCapturePlan::raw;
    CaptureFallbackState& state = found->second;
    if (now < state.png_until)
        return RawCapturePlan::png_only;
    // With a delay of 30 s and png_until at 100 s, a call at 105 s gets the re-probe and moves the
    // limit to 135 s, so a call at 106 s gets PNG. If the probe never reports back, the next one
    // is due at 135 s.
    state.png_until = now + *state.png_delay;
    return RawCapturePlan::reprobe;
}

std::optional<FallbackLogLine> CaptureFallbackMap::raw_succeeded(const std::string& key,
                                                                 bool reprobe,
                                                                 common::MonoTime now) {
    auto guard = entries_.lock_ignoring_poison();
    const auto found = guard->find(key);
    if (found == guard->end())
        return std::nullopt;
    CaptureFallbackState& state = found->second;
    const bool png_mode = state.png_delay.has_value();
    if (png_mode && !reprobe)
        return std::nullopt;  // another caller switched to PNG meanwhile; its decision stands
    state.consecutive_failures = 0;
    if (png_mode) {
        // Kept after PNG mode ends, so that raw_failed can start a new fallback from it.
        state.previous_delay = state.png_delay;
        state.previous_delay_ended_at = now;
        state.png_delay.reset();
        return FallbackLogLine{
            FallbackLogLevel::info,
            fmt::format("Screen capture on {}: gzip raw capture works again", label_of(key))};
    }
    // An entry with a recent delay has to stay, or the next fallback would start at the base wait
    // again. Otherwise it holds nothing of use and goes; `state` refers into it and must not be
    // read after the erase.
    if (!state.previous_delay || now - state.previous_delay_ended_at >= png_delay_max)
        guard->erase(found);
    return std::nullopt;
}

FallbackLogLine CaptureFallbackMap::raw_failed(const std::string& key, bool reprobe,
                                               bool output_failure_with_png, std::string_view error,
                                               common::MonoTime now) {
    const common::Duration base = output_failure_with_png ? png_delay_output : png_delay_short;
    const std::string label = label_of(key);
    auto guard = entries_.lock_ignoring_poison();
    // The first failure of a key creates its entry, in raw mode with a count of 0.
    CaptureFallbackState& state = (*guard)[key];
    if (state.png_delay) {
        // This attempt began before another caller switched to PNG, so it is logged but does not
        // lengthen the wait.
        if (!reprobe)
            return failed_line(label, error);
        const common::Duration delay = grown(base, *state.png_delay);
        state.png_delay = delay;
        state.png_until = now + delay;
        return {FallbackLogLevel::info,
                fmt::format("Screen capture on {}: gzip raw capture still failing, staying on PNG; "
                            "next retry in {}s: {}",
                            label, whole_seconds(delay), error)};
    }
    state.consecutive_failures += 1;
    if (state.consecutive_failures < 3)
        return failed_line(label, error);
    common::Duration delay = base;
    // A device that left a 60 s wait less than 1800 s ago starts at 120 s when the base is 30 s.
    if (state.previous_delay && now - state.previous_delay_ended_at < png_delay_max)
        delay = grown(base, *state.previous_delay);
    // The count belongs to raw mode only; after a recovery it again takes three failures in a row
    // to switch.
    state.consecutive_failures = 0;
    state.png_delay = delay;
    state.png_until = now + delay;
    return {FallbackLogLevel::warn,
            fmt::format("Screen capture on {}: gzip raw capture failed 3 times in a row, using "
                        "PNG; retrying gzip in {}s: {}",
                        label, whole_seconds(delay), error)};
}

FallbackLogLine CaptureFallbackMap::raw_failed_after_late_resolution(const std::string& serial,
                                                                     std::string_view error) {
    {
        auto guard = entries_.lock_ignoring_poison();
        guard->erase(std::string());
        // The fresh entry has no png_delay, so begin still answers raw for it, but empty() is now
        // false.
        guard->try_emplace(serial);
    }
    return failed_line(serial, error);
}

std::optional<CaptureFallbackState> CaptureFallbackMap::entry(const std::string& key) {
    auto guard = entries_.lock_ignoring_poison();
    const auto found = guard->find(key);
    if (found == guard->end())
        return std::nullopt;
    return found->second;
}

CaptureFallbackMap& process_capture_fallback() {
    static CaptureFallbackMap map;
    return map;
}

}  // namespace corvane::adb
