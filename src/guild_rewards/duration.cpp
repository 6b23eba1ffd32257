/*
 * Parses countdown texts such as "1h05m" into seconds, refusing anything malformed, overflowing or
 * out of range. Each round of the loop reads one number and its unit letter and adds their product
 * to the total.
 */
#include "guild_rewards/duration.hpp"

#include <limits>

namespace corvane::guild_rewards {

namespace {

// The seconds of a unit letter, 0 for any other character.
std::uint64_t unit_secs(char unit, bool allow_days) {
    switch (unit) {
        case 'd':
            return allow_days ? secs_per_day : 0;
        case 'h':
            return 3'600;
        case 'm':
            return 60;
        case 's':
            return 1;
        default:
            return 0;
    }
}

}  // namespace

std::optional<std::uint64_t> parse_countdown(std::string_view text, bool allow_days,
                                             std::uint64_t cap) {
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t total = 0;
    // Starts above each real unit, so the first one may be of any size.
    std::uint64_t previous_unit = max;
    std::size_t i = 0;
    while (i < text.size()) {
        std::uint64_t number = 0;
        const std::size_t digits_start = i;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            const std::uint64_t digit = static_cast<std::uint64_t>(text[i] - '0');
            // Tests before multiplying, so the number cannot wrap.
            if (number > (max - digit) / 10)
                return std::nullopt;
            number = number * 10 + digit;
        }
        // Refuses a unit without digits, a space, and trailing digits without a unit.
        if (i == digits_start || i == text.size())
            return std::nullopt;
        const std::uint64_t unit = unit_secs(text[i], allow_days);
        // Units must strictly shrink: "1h30m" gives 3600 + 1800 = 5400, while "30m1h" and "1h1h"
        // are refused.
        if (unit == 0 || unit >= previous_unit)
            return std::nullopt;
        previous_unit = unit;
        ++i;
        if (number > max / unit)
            return std::nullopt;
        const std::uint64_t part = number * unit;
        if (total > max - part)
            return std::nullopt;
        total += part;
    }
    // Empty text and "0s" both arrive here with a total of 0 and are refused.
    if (total < 1 || total > cap)
        return std::nullopt;
    return total;
}

std::optional<std::uint64_t> parse_duration_secs(std::string_view text) {
    return parse_countdown(text, true, longest_countdown_secs);
}

}  // namespace corvane::guild_rewards
