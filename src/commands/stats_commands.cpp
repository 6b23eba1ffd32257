/*
 * Serves claim statistics, a page of claims and the moving-gem clean-up, each through one call to
 * the store. Page bounds are settled before the query, so the store gets only values in range.
 */
#include "commands/stats_commands.hpp"

#include <algorithm>

#include "db/claims.hpp"
#include "db/stats.hpp"
#include "lib/application.hpp"

namespace corvane::commands {

namespace {

constexpr std::int64_t kMovingGemWindowSeconds = 180;

}  // namespace

// Absent values keep the struct's defaults. A limit of 0 becomes 1 and 900 becomes 500; an offset
// of -5 becomes 0, while a large one passes on unbounded.
ClaimPage claim_page(std::optional<std::int64_t> limit, std::optional<std::int64_t> offset) {
    ClaimPage page;
    if (limit)
        page.limit = std::clamp<std::int64_t>(*limit, 1, 500);
    if (offset)
        page.offset = std::max<std::int64_t>(*offset, 0);
    return page;
}

void attach_stats_commands(const std::function<void(std::string_view, CommandBody)>& attach) {
    attach("get_stats",
           [](const CommandInput& input) { return db::claim_stats(*input.app->services.db); });
    attach("get_claims", [](const CommandInput& input) -> common::Result<json::Value> {
        const ClaimPage page =
            claim_page(input.args.optional_i64("limit"), input.args.optional_i64("offset"));
        auto claims = db::list_claims(*input.app->services.db, page.limit, page.offset);
        if (!claims)
            return common::fail(std::move(claims).error());
        return db::claim_records_json(*claims);
    });
    attach("cleanup_moving_gems", [](const CommandInput& input) {
        return db::dedup_moving_gem_claims(*input.app->services.db, kMovingGemWindowSeconds);
    });
}

}  // namespace corvane::commands
