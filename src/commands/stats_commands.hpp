#pragma once
// get_stats, get_claims and cleanup_moving_gems: one store operation each, with the page's limit
// and offset bounded and the clean-up's 180-second window.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "commands/command_table.hpp"

namespace corvane::commands {

struct ClaimPage {
    std::int64_t limit = 50;
    std::int64_t offset = 0;
};

// limit: 50 when not given, else clamped into 1..500; offset: 0 when not given or negative.
ClaimPage claim_page(std::optional<std::int64_t> limit, std::optional<std::int64_t> offset);

// Hands the bodies of get_stats, get_claims and cleanup_moving_gems to `attach`.
void attach_stats_commands(const std::function<void(std::string_view, CommandBody)>& attach);

}  // namespace corvane::commands
