// The weekly gift period: the fetch against a scripted local server (every answer the store could
// give, the request it sees, the clients that refuse), and the cache on a fake clock with a starter
// that holds each fetch until the test runs it, then once on real threads.

#include "automations/claims/weekly_period.hpp"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "browser/hosts.hpp"
#include "common/thread_name.hpp"
#include "http/clients.hpp"
#include "http/testing.hpp"
#include "support/automations/holding_starter.hpp"
#include "support/local_http_server.hpp"
#include "support/local_port.hpp"
#include "support/poison.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;
using test::HttpAnswer;
using test::LocalHttpServer;

// Runs the weekly period fetch against a local HTTP server, then the cache around it on a fake
// clock. A fetch makes its client when called, sends one GET and gives either a positive week
// number or one of five fixed error texts. The cache's refresh answers from memory and, when it
// has no fresh week, may hand a fetch to the thread starter, whose result shows in a later
// refresh. So the cache tests move in steps: set the time, refresh, run the held fetch, refresh
// again.
constexpr const char* kPath = "/thetower/api/get-free-gift/";

// Unlike the client of production_weekly_fetch, this one accepts the plain http address of the
// local server. The server must outlive the call only for its connections, as the address is put
// into the fetch here.
WeeklyFetch local_fetch(const LocalHttpServer& server) {
    return WeeklyFetch{server.url(kPath), [] {
                           return http::testing::client_for_test(
                               http::weekly_metadata_client_settings(), true);
                       }};
}

// Puts a week and an error into one string, so a table needs a single column for both.
std::string outcome(const common::Result<std::int64_t>& week) {
    return week ? std::to_string(*week) : week.error();
}

// `json` followed by blanks up to `size` bytes.
std::string padded(const std::string& json, std::size_t size) {
    // The text must not be longer than size, or the result would be longer too. Blanks after a
    // JSON value are allowed, so padding changes the length and not the meaning.
    std::string out(size, ' ');
    out.replace(0, json.size(), json);
    return out;
}

HttpAnswer status_answer(int status, std::string reason, std::string body = "") {
    HttpAnswer answer;
    answer.status = status;
    answer.reason = std::move(reason);
    answer.body = std::move(body);
    return answer;
}

TEST(WeeklyRewardMetadata, EveryAnswerOfTheStore) {
    const std::string good = R"({"data":{"weekId":2901}})";
    const std::string unknown = "Weekly reward period is unknown";
    const std::string invalid = "Invalid weekly reward metadata";
    const std::string unavailable = "Weekly reward metadata unavailable";
    const std::string too_large = "Weekly reward metadata too large";
    HttpAnswer endless = test::ok_answer(good);
    // This body has no end, so the fetch must stop at its size limit instead of collecting the
    // whole body first.
    endless.endless_body = true;
    HttpAnswer redirect = status_answer(302, "Found", good);
    // The target is another path on the same server, so a client that followed it would leave a
    // second request to find.
    redirect.headers = {"Location: /thetower/api/other/"};
    HttpAnswer no_content = status_answer(204, "No Content");
    HttpAnswer closed;
    closed.close_without_answer = true;
    struct Case {
        std::string name;
        HttpAnswer answer;
        std::string result;
    };
    // A week must be an integer from 1 up to the i64 maximum: 9223372036854775808 is one too many,
    // and 12.0 is refused for being a real. The size limit includes its edge, so 65,536 bytes pass
    // and 65,537 do not. The 404, 500, 599 and 302 rows carry a good body to show that the status
    // decides before the content does. A 204 counts as a success and then fails for having no
    // JSON.
    const std::vector<Case> table = {
        {"a week", test::ok_answer(good), "2901"},
        {"other members", test::ok_answer(R"({"data":{"x":1,"weekId":7},"ok":true})"), "7"},
        {"week 0", test::ok_answer(R"({"data":{"weekId":0}})"), unknown},
        {"a negative week", test::ok_answer(R"({"data":{"weekId":-3}})"), unknown},
        {"a real", test::ok_answer(R"({"data":{"weekId":12.0}})"), unknown},
        {"a text", test::ok_answer(R"({"data":{"weekId":"2901"}})"), unknown},
        {"beyond i64", test::ok_answer(R"({"data":{"weekId":9223372036854775808}})"), unknown},
        {"no weekId", test::ok_answer(R"({"data":{}})"), unknown},
        {"data a list", test::ok_answer(R"({"data":[{"weekId":2901}]})"), unknown},
        {"no data", test::ok_answer(R"({"weekId":2901})"), unknown},
        {"not JSON", test::ok_answer("not json"), invalid},
        {"an empty 200", test::ok_answer(""), invalid},
        {"a 204", no_content, invalid},
        {"exactly 65,536 bytes", test::ok_answer(padded(good, 65536)), "2901"},
        {"65,537 bytes", test::ok_answer(padded(good, 65537)), too_large},
        {"an endless body", endless, too_large},
        {"404", status_answer(404, "Not Found", good), unavailable},
        {"500", status_answer(500, "Internal Server Error", good), unavailable},
        {"599", status_answer(599, "Whatever", good), unavailable},
        {"a redirect with the week in its page", redirect, unavailable},
        {"304", status_answer(304, "Not Modified"), unavailable},
        {"closed before any answer", closed, unavailable},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        // A new server per row starts the connection count at zero. One connection means that a
        // failed fetch was not tried again.
        LocalHttpServer server;
        server.answer(c.answer);
        EXPECT_EQ(outcome(fetch_weekly_reward_metadata(local_fetch(server))), c.result);
        EXPECT_EQ(server.connections(), 1u);
        const auto requests = server.requests();
        for (const auto& request : requests)
            EXPECT_EQ(request.find("/thetower/api/other/"), std::string::npos) << request;
    }
}

TEST(WeeklyRewardMetadata, SlowAnswersEndAtTheTimeOut) {
    HttpAnswer late = test::ok_answer(R"({"data":{"weekId":2901}})");
    // The client has to give up before these 6 s are over, otherwise the week would arrive and the
    // test would fail.
    late.before_headers = 6s;
    HttpAnswer stalling = test::ok_answer(R"({"data":{"weekId":2901}})");
    // This answer begins and then stalls, so a limit on the wait for its start alone would not be
    // enough.
    stalling.stall_after = 1;
    for (const HttpAnswer& answer : {late, stalling}) {
        LocalHttpServer server;
        server.answer(answer);
        EXPECT_EQ(outcome(fetch_weekly_reward_metadata(local_fetch(server))),
                  "Weekly reward metadata unavailable");
    }
}

TEST(WeeklyRewardMetadata, NoServerAndNoClient) {
    // The port comes back as 0 when none could be found. With nobody listening on it, the failed
    // connection gives the same text as a bad status.
    const int port = test::unused_local_port();
    ASSERT_NE(port, 0);
    WeeklyFetch nobody{"http://127.0.0.1:" + std::to_string(port) + kPath, [] {
                           return http::testing::client_for_test(
                               http::weekly_metadata_client_settings(), true);
                       }};
    EXPECT_EQ(outcome(fetch_weekly_reward_metadata(nobody)), "Weekly reward metadata unavailable");

    LocalHttpServer server;
    server.answer(test::ok_answer(R"({"data":{"weekId":2901}})"));
    // The factory's own text, "no TLS", does not reach the caller; a fixed message takes its
    // place.
    WeeklyFetch failing{server.url(kPath), []() -> common::Result<http::HttpClient> {
                            return common::fail("no TLS");
                        }};
    EXPECT_EQ(outcome(fetch_weekly_reward_metadata(failing)),
              "Could not initialize reward metadata reader");
    // An empty make_client is treated like a failing one. Calling an empty std::function would
    // throw instead.
    EXPECT_EQ(outcome(fetch_weekly_reward_metadata(WeeklyFetch{server.url(kPath), {}})),
              "Could not initialize reward metadata reader");
    EXPECT_EQ(server.connections(), 0u);
}

TEST(WeeklyRewardMetadata, TheRequestTheStoreSees) {
    LocalHttpServer server;
    server.answer(test::ok_answer(R"({"data":{"weekId":2901}})"));
    ASSERT_EQ(outcome(fetch_weekly_reward_metadata(local_fetch(server))), "2901");
    const auto requests = server.requests();
    // Must stop the test on a wrong count, because the next line takes the first element.
    ASSERT_EQ(requests.size(), 1u);
    const std::string& request = requests[0];
    EXPECT_EQ(request.substr(0, request.find("\r\n")), "GET /thetower/api/get-free-gift/ HTTP/1.1");
    EXPECT_NE(request.find("\r\nAccept: */*\r\n"), std::string::npos) << request;
    EXPECT_EQ(request.find("User-Agent"), std::string::npos) << request;
    EXPECT_EQ(request.find("Accept-Encoding"), std::string::npos) << request;
    EXPECT_EQ(request.find("Content-Length"), std::string::npos) << request;
    // The request ends with the blank line that closes the headers, so no body follows it.
    EXPECT_EQ(request.substr(request.size() - 4), "\r\n\r\n");
}

TEST(WeeklyRewardMetadata, TheProductionFetch) {
    const WeeklyFetch production = production_weekly_fetch();
    EXPECT_EQ(production.url,
              "https://" + std::string(browser::store_host) + "/thetower/api/get-free-gift/");
    // Its client speaks https only: a plain http address is refused before any connection.
    LocalHttpServer server;
    server.answer(test::ok_answer(R"({"data":{"weekId":2901}})"));
    // Pairs the local address with the production client factory, so the refusal comes from the
    // client and not from the address of the store.
    EXPECT_EQ(outcome(fetch_weekly_reward_metadata(
                  WeeklyFetch{server.url(kPath), production.make_client})),
              "Weekly reward metadata unavailable");
    EXPECT_EQ(server.connections(), 0u);
}

class WeeklyCache : public ::testing::Test {
protected:
    WeeklyCache() {
        server.answer(test::ok_answer(R"({"data":{"weekId":2901}})"));
        // Time then moves only through at(), which the checks one millisecond before a limit
        // depend on.
        clock->set_auto_advance(false);
    }
    // Takes an offset from the start of the test, not from the last call: at(5s) followed by
    // at(61s) advances by 56 s. Offsets within a test must not go down, as the clock would be
    // asked to advance by a negative time.
    void at(common::Duration offset) {
        const auto target = start + offset;
        clock->advance(target - clock->now_mono());
    }

    LocalHttpServer server;
    std::shared_ptr<common::FakeClock> clock = std::make_shared<common::FakeClock>();
    const common::MonoTime start = clock->now_mono();
    test::HoldingStarter starter;
    // Declared last because its initializer uses the clock, the starter and the server. Members
    // are destroyed in reverse order, so the cache also goes before them.
    WeeklyPeriodCache cache{clock, starter.starter(), local_fetch(server)};
};

// Age counts from the moment the fetch finished. It is started at 0 s and run at 10 s, so the week
// is 59.999 s old at 69.999 s and expired at 70 s. An expired week is answered with none, not with
// the old number.
TEST_F(WeeklyCache, FreshForSixtySecondsAndFetchedAtMostEveryThirty) {
    struct Probe {
        common::Duration at;
        bool run_fetch;  // runs the oldest held fetch before asking
        std::optional<std::int64_t> answer;
        // The total since the beginning of the test, so an unchanged number means that this query
        // started nothing.
        std::size_t started;
    };
    const std::vector<Probe> probes = {
        {0s, false, std::nullopt, 1},    // the first query starts a fetch
        {10s, false, std::nullopt, 1},   // in flight
        {10s, true, 2901, 1},            // fetched at 10 s
        {69999ms, false, 2901, 1},       // 59.999 s old
        {70s, false, std::nullopt, 2},   // 60 s old; 70 s since the last start
        {101s, false, std::nullopt, 2},  // still in flight: nothing more starts
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(std::chrono::duration<double>(p.at).count());
        at(p.at);
        if (p.run_fetch) {
            ASSERT_TRUE(starter.run_next());
        }
        EXPECT_EQ(cache.refresh(), p.answer);
        EXPECT_EQ(starter.started(), p.started);
    }
}

TEST_F(WeeklyCache, TooSoonAfterAFailedFetchStartsNothing) {
    // The fixture has already given the server a good answer for the first fetch; this one serves
    // the second.
    server.answer(status_answer(500, "Internal Server Error"));
    EXPECT_EQ(cache.refresh(), std::nullopt);
    ASSERT_TRUE(starter.run_next());  // answered 2901
    at(5s);
    EXPECT_EQ(cache.refresh(), 2901);
    at(61s);  // stale: a second fetch starts
    EXPECT_EQ(cache.refresh(), std::nullopt);
    ASSERT_TRUE(starter.run_next());  // 500
    // After the failure no fetch time is left, so the expired week can't be taken for a fresh one.
    EXPECT_EQ(cache.record()->fetched_at, std::nullopt);
    at(62s);
    EXPECT_EQ(cache.refresh(), std::nullopt);
    // The second fetch started at 61 s, so the 30 s gap ends at 91 s: a query at 90.999 s starts
    // nothing and one at 91 s does.
    at(90999ms);  // 29.999 s after the second start
    EXPECT_EQ(cache.refresh(), std::nullopt);
    EXPECT_EQ(starter.started(), 2u);
    at(91s);
    EXPECT_EQ(cache.refresh(), std::nullopt);
    EXPECT_EQ(starter.started(), 3u);
}

TEST_F(WeeklyCache, AFailedStartClearsTheFlightAndALaterCallStartsAgain) {
    starter.fail_starts(true);
    EXPECT_EQ(cache.refresh(), std::nullopt);
    // If the flag stayed set after a failed start, every later query would wait for a fetch that
    // doesn't exist.
    EXPECT_FALSE(cache.record()->in_flight);
    // The failed start still counts as a start for the 30 s gap, which keeps a broken starter from
    // being called on every query.
    EXPECT_EQ(cache.record()->fetch_started_at, start);
    starter.fail_starts(false);
    at(30s);
    EXPECT_EQ(cache.refresh(), std::nullopt);
    // The starter counts only the start that worked, so this is one and not two.
    EXPECT_EQ(starter.started(), 1u);
    EXPECT_TRUE(cache.record()->in_flight);
}

// With the lock poisoned the cached state can't be relied on, so refresh gives none instead of
// throwing and starts no fetch.
TEST_F(WeeklyCache, APoisonedLockAnswersNoneAndStartsNothing) {
    test::poison(cache.lock_for_test());
    EXPECT_EQ(cache.refresh(), std::nullopt);
    EXPECT_EQ(starter.started(), 0u);
}

TEST(WeeklyCacheThreads, OneNamedFetchForTwoCallers) {
    LocalHttpServer server;
    server.answer(test::ok_answer(R"({"data":{"weekId":2901}})"));
    std::atomic<int> clients{0};
    // The list and its mutex are shared pointers so that every copy of the fetch writes to the
    // same list.
    auto names = std::make_shared<std::vector<std::string>>();
    auto names_mutex = std::make_shared<std::mutex>();
    WeeklyFetch fetch{server.url(kPath), [&clients, names, names_mutex] {
                          ++clients;
                          std::lock_guard lock(*names_mutex);
                          // The client is made on the thread that runs the fetch, which makes this
                          // the place to learn that thread's name.
                          names->push_back(common::current_thread_name());
                          return http::testing::client_for_test(
                              http::weekly_metadata_client_settings(), true);
                      }};
    WeeklyPeriodCache cache(common::system_clock(), common::default_thread_starter(), fetch);

    std::atomic<bool> known{false};
    auto ask = [&] {
        // The deadline turns a week that never arrives into a failed check instead of a test that
        // hangs. As soon as one caller sees 2901, both loops end.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!known && std::chrono::steady_clock::now() < deadline) {
            if (cache.refresh() == 2901)
                known = true;
            std::this_thread::sleep_for(1ms);
        }
    };
    std::thread first(ask);
    std::thread second(ask);
    first.join();
    second.join();

    EXPECT_TRUE(known);
    // Both callers ask again every millisecond, yet one client and one connection are enough,
    // because a query during a fetch starts no other.
    EXPECT_EQ(clients.load(), 1);
    EXPECT_EQ(server.connections(), 1u);
    // The joins above cover the two callers and not the fetch thread, so the list is still read
    // under its mutex.
    std::lock_guard lock(*names_mutex);
    EXPECT_EQ(*names, std::vector<std::string>{"weekly-gift-period"});
}

}  // namespace
}  // namespace corvane::automations
