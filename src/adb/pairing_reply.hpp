#pragma once
// The replies of wireless pairing, built from what adb printed. The pairing code never appears in
// a reply: every occurrence is replaced by "[redacted]", also in the runner's own error texts.

#include <cstdint>
#include <optional>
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

// Whether a run that failed says adb has no "pair" command ("adb: unknown command pair", any case):
// adb before platform-tools 30, such as Debian 12's 29.0.6, cannot pair at all, so a new code
// would not help.
bool lacks_pair_command(std::string_view stdout_bytes, std::string_view stderr_bytes,
                        std::uint32_t exit_code);

// The rest of the "Version " line of "adb version" output, trimmed; none without such a line.
std::optional<std::string> adb_version_number(std::string_view version_output);

// The reply for an adb that cannot pair: {error, ok false, output (as pairing_reply_from_run makes
// it), paired false}; the error names the program and, when known, its version.
json::Value pairing_unsupported_reply(std::string_view program,
                                      const std::optional<std::string>& version,
                                      std::string_view stdout_bytes, std::string_view stderr_bytes,
                                      std::string_view code);

// The reply when pairing could not run or finish (a refused address, a start failure, a time-out).
json::Value pairing_failure_reply(std::string_view error, std::string_view code);

}  // namespace corvane::adb
