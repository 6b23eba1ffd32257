#pragma once
// Countdowns as the game prints them: runs of digits each followed by one unit, "d", "h", "m" and
// "s", each unit at most once and in that order ("2d3h", "23h59m").

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::guild_rewards {

inline constexpr std::uint64_t secs_per_day = 86'400;
inline constexpr std::uint64_t longest_countdown_secs = 31 * secs_per_day;

// The seconds of a countdown when the whole text (unchanged: no trimming, no case change) is one,
// the "d" unit allowed only with `allow_days`, and the total lies from 1 to `cap`. Any other
// character, a unit without digits, digits without a unit, units out of order or repeated, or a
// value beyond 64 bits give nothing.
std::optional<std::uint64_t> parse_countdown(std::string_view text, bool allow_days,
                                             std::uint64_t cap);

// A countdown of at most 31 days, days allowed.
std::optional<std::uint64_t> parse_duration_secs(std::string_view text);

}  // namespace corvane::guild_rewards
