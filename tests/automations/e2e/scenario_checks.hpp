#pragma once
// What every scenario on the simulated game checks: between any two automation taps a whole
// capture started after the first tap ended, and the claims as another connection reads the file.

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/claims.hpp"
#include "support/simulated_game/battle_engine.hpp"

namespace corvane::test {

// Every automation tap after the first was decided on a whole capture: one that started after the
// previous tap ended and ended before this tap started.
inline void expect_fresh_capture_between_taps(const std::vector<DeviceCall>& calls,
                                              const std::string& journal) {
    std::optional<std::chrono::steady_clock::time_point> tap_ended;
    for (const auto& call : calls) {
        if (call.action != "tap")
            continue;
        if (tap_ended) {
            const bool captured = std::any_of(calls.begin(), calls.end(), [&](const auto& c) {
                return c.action.starts_with("screencap") && c.start > *tap_ended && c.end &&
                       *c.end < call.start;
            });
            EXPECT_TRUE(captured) << "call " << call.number << "\n" << journal;
        }
        tap_ended = call.end;
    }
}

// The claims of the engine's database file, newest first, read through a connection of its own.
inline std::vector<db::ClaimRecord> reopened_claims(BattleEngine& battle) {
    auto reopened = battle.files.open();
    auto claims = db::list_claims(*reopened, -1, 0);
    EXPECT_TRUE(claims.has_value()) << (claims ? "" : claims.error());
    return claims.value_or(std::vector<db::ClaimRecord>{});
}

}  // namespace corvane::test
