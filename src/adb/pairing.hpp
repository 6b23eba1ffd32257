#pragma once
// Pairing this computer's adb with a device over wireless debugging. The six-digit code travels
// only on adb's standard input: it is never on a command line, never logged, and redacted from
// every text returned.

#include <chrono>
#include <string_view>

#include "common/clock.hpp"
#include "common/result.hpp"
#include "json/value.hpp"

namespace corvane::adb {

inline constexpr common::Duration pairing_time_limit = std::chrono::seconds(20);

inline constexpr std::string_view pairing_addresses_message =
    "Enter both the pairing IP:port and the device IP:port. Android displays these separately.";

// Android shows two host:port addresses (pairing and debugging) and a code; both addresses are
// checked before the code, so a request wrong in both ways gets the address message.
common::Result<void> validate_pairing_request(std::string_view pairing_address,
                                              std::string_view device_address,
                                              std::string_view pairing_code);

// Runs "adb pair {address}" (no "-s") with "{code}\n" on standard input:
// {ok, paired, output, error} when adb ran to its end, {ok false, paired false, error} otherwise.
// An adb that answers it has no "pair" command is asked for its version ("adb version", 5 s), and
// the error says that this adb cannot pair rather than that the code was wrong.
// The limit is a parameter only so tests can show the time-out quickly.
json::Value pair_device(std::string_view pairing_address, std::string_view pairing_code,
                        common::Duration limit = pairing_time_limit);

}  // namespace corvane::adb
