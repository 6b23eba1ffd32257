/*
 * Builds a query that refreshes a weekly-period cache fetching from the given address through a
 * test HTTP client.
 */
#include "support/simulated_game/weekly_period.hpp"

#include <memory>
#include <utility>

#include "automations/claims/weekly_period.hpp"
#include "common/thread_starter.hpp"
#include "http/clients.hpp"
#include "http/testing.hpp"

namespace corvane::test {

automations::WeeklyPeriodQuery weekly_period_from(std::string url) {
    auto cache = std::make_shared<automations::WeeklyPeriodCache>(
        common::system_clock(), common::default_thread_starter(),
        automations::WeeklyFetch{std::move(url), [] {
                                     return http::testing::client_for_test(
                                         http::weekly_metadata_client_settings(), true);
                                 }});
    // The captured pointer keeps the cache alive after the return, and copies of the query share
    // it.
    return [cache] { return cache->refresh(); };
}

}  // namespace corvane::test
