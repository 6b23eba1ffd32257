#pragma once
// The replies of wireless pairing, built from what adb printed. The pairing code never appears in
// a reply: every occurrence is replaced by "[redacted]", also in the runner's own error texts.

#include <cstdint>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace corvane::adb {

inline constexpr std::string_view pairing_redaction = "[redacted]";

// The text with every occurrence of the code replaced by "[redacted]"; an empty code changes
// nothing.
std::string redact_pairing_code(std::string_view text, std::string_view code);

// The reply when adb ran to its end: paired when it exited 0 and printed "successfully paired"
// (ASCII case ignored); `output` is standard output and standard error joined by a blank, redacted
// and trimmed.
json::Value pairing_reply_from_run(std::string_view stdout_bytes, std::string_view stderr_bytes,
                                   std::uint32_t exit_code, std::string_view code);

// The reply when pairing could not run or finish (a refused address, a start failure, a time-out).
json::Value pairing_failure_reply(std::string_view error, std::string_view code);

}  // namespace corvane::adb
