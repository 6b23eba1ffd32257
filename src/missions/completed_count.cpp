/*
 * Turns the text of the weekly counter into a number, refusing it unless the total is the expected
 * 35.
 */
#include "missions/completed_count.hpp"

#include <limits>

#include "common/text.hpp"
#include "common/unicode.hpp"

namespace corvane::missions {

namespace {

constexpr std::string_view completed_prefix = "completed";
constexpr std::uint32_t missions_per_week = 35;
constexpr std::uint32_t largest_count = 1000;

}  // namespace

std::optional<std::uint32_t> parse_u32(std::string_view text) {
    // Parsed as 64 bits first, so 4294967296 is refused instead of wrapping to 0.
    const auto value = common::parse_u64(text);
    if (!value || *value > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

std::optional<std::uint32_t> parse_completed_count(std::string_view text) {
    text = common::trim_white_space(text);
    // The word is optional; "completed 12/35" leaves " 12/35", whose space the next trim removes.
    if (text.starts_with(completed_prefix))
        text.remove_prefix(completed_prefix.size());
    const auto slash = text.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    const auto done = parse_u32(common::trim_white_space(text.substr(0, slash)));
    // A second slash stays in this part and makes the parse fail.
    const auto total = parse_u32(common::trim_white_space(text.substr(slash + 1)));
    if (!done || !total || *total != missions_per_week || *done > largest_count)
        return std::nullopt;
    return done;
}

}  // namespace corvane::missions
