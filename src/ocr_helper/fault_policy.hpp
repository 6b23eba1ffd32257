#pragma once
// When the OCR helper keeps failing, the calling thread uses the Tesseract command line for a
// while: three faults in a row start a period of 60 s, each failed retry doubles it (at most
// 1,800 s), and a period that follows soon after the last one ended starts at twice that one.
// Pure functions of the client's state and `now`; the client logs the lines they return.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.hpp"
#include "common/log.hpp"

namespace corvane::ocr_helper {

struct FaultState {
    std::uint32_t fault_count = 0;              // faults in a row outside command-line mode
    std::optional<common::Duration> cli_delay;  // present while in command-line mode
    common::MonoTime retry_at{};                // when the helper may be tried again
    std::optional<common::Duration>
        last_cli_delay;              // the period that ended when the helper answered
    common::MonoTime restored_at{};  // when that happened
};

struct FaultLogLine {
    common::LogLevel level;
    std::string text;
};

inline constexpr std::uint32_t faults_before_cli = 3;

// True while command-line mode holds at `now` (no helper request may be made).
bool in_cli_period(const FaultState& state, common::MonoTime now);

// Records one fault with `reason` at `level`; returns the line to log.
FaultLogLine ocr_helper_fault(FaultState& state, common::MonoTime now, std::string_view reason,
                              common::LogLevel level);

// The helper answered with a frame of either kind: the count starts again and command-line mode
// ends. Returns the info line when a period ended.
std::optional<FaultLogLine> ocr_helper_answered(FaultState& state, common::MonoTime now);

}  // namespace corvane::ocr_helper
