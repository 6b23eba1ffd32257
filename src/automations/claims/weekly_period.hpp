#pragma once
// Which week the game maker's web store is in: the week id of its free-gift data, fetched in the
// background by a short-lived "weekly-gift-period" thread and kept for 60 s, and the query the
// weekly gems automation calls on its steps, which never waits for the network.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/clock.hpp"
#include "common/poison_mutex.hpp"
#include "common/result.hpp"
#include "common/thread_starter.hpp"
#include "http/http_client.hpp"

namespace corvane::automations {

// Where the week is fetched from and with which client. The program has one (the production
// one); tests point it at a server of their own.
struct WeeklyFetch {
    std::string url;
    std::function<common::Result<http::HttpClient>()> make_client;
};

// "https://" + the build's store host + "/thetower/api/get-free-gift/" with the weekly client.
WeeklyFetch production_weekly_fetch();

// The store's `data.weekId`, a JSON integer above 0 within the signed 64-bit range, or one of the
// five fixed texts; only a 2xx reply is read, and nothing of the reply is kept or logged.
common::Result<std::int64_t> fetch_weekly_reward_metadata(const WeeklyFetch& fetch);

// The last fetch's week behind one lock, and the fetch started at most every 30 s.
class WeeklyPeriodCache {
public:
    struct Record {
        std::int64_t week_id = 0;
        std::optional<common::MonoTime> fetched_at;
        std::optional<common::MonoTime> fetch_started_at;
        bool in_flight = false;
    };

    WeeklyPeriodCache(std::shared_ptr<common::Clock> clock, common::ThreadStarter starter,
                      WeeklyFetch fetch);

    // The week while a fetch succeeded less than 60 s ago; otherwise none, starting a detached
    // fetch when none is in flight and 30 s have passed since the last start. None while the
    // lock is poisoned. Allocates nothing unless it starts a fetch.
    std::optional<std::int64_t> refresh();

    // The record, for tests: a copy, or none while poisoned.
    std::optional<Record> record() const;
    common::PoisonMutex<Record>& lock_for_test() { return shared_->record; }

private:
    struct Shared {
        Shared(std::shared_ptr<common::Clock> clock, WeeklyFetch fetch)
            : clock(std::move(clock)), fetch(std::move(fetch)) {}
        std::shared_ptr<common::Clock> clock;
        WeeklyFetch fetch;
        common::PoisonMutex<Record> record;
    };
    // The fetch thread holds the shared part, so a cache dropped meanwhile is no harm.
    std::shared_ptr<Shared> shared_;
    common::ThreadStarter starter_;
};

// The process-wide query: one cache on the system clock, the default thread starter and the
// production fetch.
std::optional<std::int64_t> refresh_weekly_period();

}  // namespace corvane::automations
