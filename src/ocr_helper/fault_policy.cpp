/*
 * Decides when to give up on the helper for a while and when to try it again, keeping everything
 * in the caller's FaultState. A set cli_delay marks command-line mode, and retry_at only says when
 * a retry is due, so the mode outlasts that time until ocr_helper_answered clears it. A fault
 * reported in between therefore counts as a failed retry.
 */
#include "ocr_helper/fault_policy.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace corvane::ocr_helper {

namespace {

using std::chrono::seconds;

constexpr common::Duration first_delay = seconds(60);
constexpr common::Duration longest_delay = seconds(1800);
constexpr common::Duration soon_after_restore = seconds(1800);

// Successive failed retries give 60, 120, 240, 480, 960 and then 1,800 s, as 1,920 is cut to the
// limit.
common::Duration doubled(common::Duration delay) {
    return std::min(delay * 2, longest_delay);
}

long long whole_seconds(common::Duration delay) {
    return std::chrono::duration_cast<seconds>(delay).count();
}

}  // namespace

bool in_cli_period(const FaultState& state, common::MonoTime now) {
    return state.cli_delay.has_value() && now < state.retry_at;
}

FaultLogLine ocr_helper_fault(FaultState& state, common::MonoTime now, std::string_view reason,
                              common::LogLevel level) {
    // The caller's level isn't used on this path; a failed retry is logged as info.
    if (state.cli_delay) {
        // A retry failed: stay on the command line for twice as long.
        state.cli_delay = doubled(*state.cli_delay);
        state.retry_at = now + *state.cli_delay;
        return {common::LogLevel::info,
                fmt::format("{}; still using the Tesseract CLI, next helper retry in {}s", reason,
                            whole_seconds(*state.cli_delay))};
    }
    state.fault_count += 1;
    if (state.fault_count < faults_before_cli) {
        return {level, fmt::format("{} ({}/{})", reason, state.fault_count, faults_before_cli)};
    }
    // Cleared on entering the mode, so counting starts from zero after it.
    state.fault_count = 0;
    common::Duration delay = first_delay;
    if (state.last_cli_delay) {
        // A clock that reads earlier than the restore counts as no time passed.
        const common::Duration since = std::max(now - state.restored_at, common::Duration::zero());
        // Whole seconds are compared, so 1,799.9 s still counts as soon and 1,800 s doesn't. After
        // a 240 s period, a soon return starts at 480 s instead of 60.
        if (std::chrono::duration_cast<seconds>(since) < soon_after_restore) {
            delay = doubled(*state.last_cli_delay);
        }
    }
    state.cli_delay = delay;
    state.retry_at = now + delay;
    return {
        common::LogLevel::warn,
        fmt::format("{}; 3 faults in a row, using the Tesseract CLI and retrying the helper in {}s",
                    reason, whole_seconds(delay))};
}

std::optional<FaultLogLine> ocr_helper_answered(FaultState& state, common::MonoTime now) {
    // Any answer breaks the row, so two faults, an answer and two more faults don't start a
    // period.
    state.fault_count = 0;
    if (!state.cli_delay)
        return std::nullopt;
    // The length must be saved before the reset below, as the next period may start from it.
    state.last_cli_delay = state.cli_delay;
    state.restored_at = now;
    state.cli_delay.reset();
    return FaultLogLine{common::LogLevel::info,
                        "OCR helper works again; the Tesseract CLI is no longer used"};
}

}  // namespace corvane::ocr_helper
