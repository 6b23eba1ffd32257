/*
 * Keeps the store's current week id at hand by fetching it over HTTP on a detached thread. A
 * caller's refresh() looks at the shared record under its lock and, when a new fetch is due, marks
 * it as in flight, lets go of the lock and starts the thread. The thread fetches without the lock,
 * then takes it to store the outcome and clear the mark. The call that starts a fetch returns none
 * itself, so the week reaches callers through a later call.
 */
#include "automations/claims/weekly_period.hpp"

#include <chrono>
#include <limits>
#include <utility>

#include "browser/hosts.hpp"
#include "common/thread_name.hpp"
#include "http/clients.hpp"
#include "json/value.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t longest_body = 65536;
constexpr common::Duration fresh_for = 60s;
constexpr common::Duration fetch_every = 30s;
constexpr const char* thread_name = "weekly-gift-period";

constexpr std::string_view cannot_build = "Could not initialize reward metadata reader";
constexpr std::string_view unavailable = "Weekly reward metadata unavailable";
constexpr std::string_view too_large = "Weekly reward metadata too large";
constexpr std::string_view invalid = "Invalid weekly reward metadata";
constexpr std::string_view unknown_period = "Weekly reward period is unknown";

// Whole seconds from `since` to `now` below `limit` (a clock that went back counts as none).
bool within(common::MonoTime since, common::MonoTime now, common::Duration limit) {
    if (now < since)
        return true;
    // With a 60 s limit, 59.9 s floors to 59 and is inside, while 60.0 s is outside.
    return std::chrono::floor<std::chrono::seconds>(now - since) < limit;
}

std::optional<std::int64_t> week_id_of(const json::Value& reply) {
    if (!reply.is_object())
        return std::nullopt;
    const auto data = reply.find("data");
    if (data == reply.end() || !data->is_object())
        return std::nullopt;
    const auto week = data->find("weekId");
    // A real such as 12.0 or a text "12" is refused here, not converted.
    if (week == data->end() || !week->is_number_integer())
        return std::nullopt;
    const auto id = json::as_signed(*week);
    if (!id || *id <= 0)
        return std::nullopt;
    return id;
}

}  // namespace

WeeklyFetch production_weekly_fetch() {
    return WeeklyFetch{
        "https://" + std::string(browser::store_host) + "/thetower/api/get-free-gift/",
        &http::weekly_metadata_http_client};
}

common::Result<std::int64_t> fetch_weekly_reward_metadata(const WeeklyFetch& fetch) {
    // Calling an empty std::function would throw, so it is tested first.
    if (!fetch.make_client)
        return common::fail(std::string(cannot_build));
    auto client = fetch.make_client();
    if (!client)
        return common::fail(std::string(cannot_build));
    // The limit passed is one byte above longest_body, so a full-length reply can be told from a
    // longer one: the size check below passes 65536 bytes and refuses 65537.
    auto reply = client->get(fetch.url, longest_body + 1);
    // Redirects are never followed, so only a 2xx answer carries the week; a 3xx page is not it.
    if (!reply || reply->status < 200 || reply->status > 299)
        return common::fail(std::string(unavailable));
    if (reply->body.size() > longest_body)
        return common::fail(std::string(too_large));
    auto parsed = json::parse_json_value(reply->body);
    if (!parsed)
        return common::fail(std::string(invalid));
    if (auto week = week_id_of(*parsed))
        return *week;
    return common::fail(std::string(unknown_period));
}

WeeklyPeriodCache::WeeklyPeriodCache(std::shared_ptr<common::Clock> clock,
                                     common::ThreadStarter starter, WeeklyFetch fetch)
    : shared_(std::make_shared<Shared>(std::move(clock), std::move(fetch))),
      starter_(std::move(starter)) {}

std::optional<std::int64_t> WeeklyPeriodCache::refresh() {
    {
        auto guard = shared_->record.lock();
        if (!guard)
            return std::nullopt;
        Record& record = **guard;
        const common::MonoTime now = shared_->clock->now_mono();
        if (record.fetched_at && within(*record.fetched_at, now, fresh_for))
            return record.week_id;
        if (record.in_flight)
            return std::nullopt;
        // The spacing counts from the start of the last fetch, however it ended: one that starts
        // at 0 s and fails at 2 s is not repeated before 30 s.
        if (record.fetch_started_at && within(*record.fetch_started_at, now, fetch_every))
            return std::nullopt;
        // Set under the same lock as the checks above, so two callers cannot both start a fetch.
        record.in_flight = true;
        record.fetch_started_at = now;
    }
    // Started outside the lock: a starter that runs the body at once must not find it held.
    auto started = starter_([shared = shared_] {
        common::set_current_thread_name(thread_name);
        auto week = fetch_weekly_reward_metadata(shared->fetch);
        // Taken only after the fetch has returned, so callers of refresh() do not wait on the
        // network.
        auto guard = shared->record.lock();
        if (!guard)
            return;
        Record& record = **guard;
        if (week) {
            record.week_id = *week;
            record.fetched_at = shared->clock->now_mono();
        } else {
            // The old week_id stays in the record, but without fetched_at refresh() no longer
            // returns it.
            record.fetched_at.reset();
        }
        record.in_flight = false;
    });
    if (!started) {
        // With no thread to clear the mark, leaving it set would block every later fetch.
        // fetch_started_at stays, so the next try still waits out the 30 s.
        if (auto guard = shared_->record.lock())
            (**guard).in_flight = false;
        return std::nullopt;
    }
    started->detach();
    return std::nullopt;
}

std::optional<WeeklyPeriodCache::Record> WeeklyPeriodCache::record() const {
    auto guard = shared_->record.lock();
    if (!guard)
        return std::nullopt;
    return **guard;
}

std::optional<std::int64_t> refresh_weekly_period() {
    // Built once, at the first call, and shared by all callers, which is what makes the freshness
    // and spacing limits hold for the whole process.
    static WeeklyPeriodCache cache(common::system_clock(), common::default_thread_starter(),
                                   production_weekly_fetch());
    return cache.refresh();
}

}  // namespace corvane::automations
