// One upload step on a real store and a manual clock, against a scripted server on 127.0.0.1
// (plain HTTP through the health client's settings, once over TLS through the production client):
// what is posted, how each answer is logged, which days are marked sent and the delay; the thread.

#include "health/upload/health_upload.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "db/health_days.hpp"
#include "db/settings.hpp"
#include "health/counts.hpp"
#include "health/health_counters.hpp"
#include "health/scripted_parts.hpp"
#include "health/stored_days.hpp"
#include "http/clients.hpp"
#include "http/testing.hpp"
#include "json/value.hpp"
#include "support/env_guard.hpp"
#include "support/local_http_server.hpp"
#include "support/local_port.hpp"
#include "support/store_fixture.hpp"
#include "support/test_ca.hpp"

namespace corvane::health::upload {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using common::LogLevel;
using test::HttpAnswer;
using test::LocalHttpServer;

// The log target whose lines the tests read; it must match the target the upload code logs under,
// or messages() comes back empty.
constexpr const char* kTarget = "app_lib::health::upload";
// Both days lie before the scene's today, 2026-05-20, so an unsent row for either is pending.
constexpr const char* kD1 = "2026-05-17";
constexpr const char* kD2 = "2026-05-18";

// Returns a factory, because the step asks for its client when it runs. The total is captured by
// value and replaces a single field of the health client's settings, so the other settings stay
// under test.
std::function<common::Result<http::HttpClient>()> plain_health_client(
    std::chrono::milliseconds total = 30s) {
    return [total] {
        http::ClientSettings settings = http::health_client_settings();
        settings.total_timeout = total;
        return http::testing::client_for_test(settings, true);
    };
}

// Starts from the ready-made OK answer and replaces the status, reason and headers. The odd reason
// phrase shows that the outcome follows from the status code, not from its text.
HttpAnswer answer(int status, std::string body, std::vector<std::string> headers = {}) {
    HttpAnswer scripted = test::ok_answer(std::move(body));
    scripted.status = status;
    scripted.reason = "Scripted";
    scripted.headers = std::move(headers);
    return scripted;
}

// Calls the real pending list, so it can also write today's row as a side effect.
std::vector<std::string> days_of_pending(HealthCounters& counters, db::Database& database) {
    std::vector<std::string> days;
    for (const auto& record : pending_health_days(counters, database))
        days.push_back(common::format_day(record.day));
    return days;
}

// A store with unsent days, its health counters, and a step's parts aimed at `base`.
class Scene {
public:
    // TZ is set and read again before the counters are created, and the clock stands at noon on
    // 2026-05-20, so day boundaries are the same on any machine.
    explicit Scene(const std::vector<std::string>& unsent_days) : scripted_(store_.clock) {
        env_.set("TZ", "UTC");
        tzset();
        database = store_.open();
        store_.clock->set_auto_advance(false);
        store_.clock->set_wall(sys_days{year{2026} / 5 / 20} + hours{12});
        counters = std::make_shared<HealthCounters>(scripted_.parts());
        counters->register_database(database);
        for (const auto& day : unsent_days) {
            Counts counts;
            counts.app_starts = 1;
            // EXPECT rather than ASSERT: a constructor cannot hold the return statement that
            // ASSERT expands to.
            EXPECT_TRUE(db::upsert_health_day(*database, day, write_counts_text(counts)));
        }
        parts.db = database;
        parts.health = counters;
        parts.clock = store_.clock;
        // Plain HTTP by default; a test that needs another timeout, a failing factory or the
        // production client replaces this before calling step().
        parts.make_client = plain_health_client();
    }
    ~Scene() {
        env_.unset("TZ");
        tzset();
    }

    // The extra slashes check that the base is joined to the path cleanly: the request line must
    // still read /v1/health/daily.
    void aim_at(const LocalHttpServer& server) { parts.base = server.url("") + "///"; }

    // The days whose stored row is marked sent.
    std::vector<std::string> sent_days() const {
        std::vector<std::string> days;
        const auto rows = db::list_health_days(*database);
        EXPECT_TRUE(rows);
        if (!rows)
            return days;
        for (const auto& row : *rows) {
            // Rows come newest first, so inserting at the front gives the days oldest first, the
            // order the expectations are written in.
            if (row.sent)
                days.insert(days.begin(), row.day);
        }
        return days;
    }

    // {"summaries": the reports of `days`} as the pending list gives them.
    std::string expected_body(const std::vector<std::string>& days) const {
        json::Value summaries = json::Value::array();
        // Must be called before step(): a day marked sent leaves the pending list, and its report
        // would be missing here. The reports follow the order of the pending list, not that of the
        // argument.
        for (const auto& record : pending_health_days(*counters, *database)) {
            for (const auto& day : days) {
                if (common::format_day(record.day) == day)
                    summaries.push_back(record.report);
            }
        }
        return json::to_compact_text(json::Value{{"summaries", summaries}});
    }

    // Runs one step on the scene's own state, so the failure count carries over from one call to
    // the next.
    std::uint64_t step() { return upload_health_report(parts, state); }

    // Gives the texts in logged order without their levels; a test that cares about the level asks
    // logs.contains as well.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& line : logs.lines_of(kTarget))
            out.push_back(line.message);
        return out;
    }

private:
    // Declared ahead of the public members so that they are built first and destroyed last:
    // scripted_ takes the clock from store_, and the scene's database handle is released before
    // the store it was opened from.
    db::testing::StoreFixture store_;
    test::EnvGuard env_;
    test::ScriptedHealthParts scripted_;

public:
    std::shared_ptr<db::Database> database;
    std::shared_ptr<HealthCounters> counters;
    UploadParts parts;
    HealthUploadState state;
    common::LogCapture logs;
};

TEST(HealthUpload, EachAnswerIsLoggedMarkedAndWaitedFor) {
    struct Case {
        std::string name;
        HttpAnswer answer;
        LogLevel level;
        std::string message;
        std::vector<std::string> sent;
        // Seconds until the next step: 900 is 15 minutes and 21,600 is six hours.
        std::uint64_t delay;
        // The client's total timeout, shortened just for the late answer so that the case does not
        // have to wait for 30 s.
        std::chrono::milliseconds total = 30s;
    };
    const std::string both = R"({"accepted":["2026-05-17","2026-05-18"],"rejected":[]})";
    HttpAnswer late = test::ok_answer(both);
    // Headers after 3 s against a total of 1 s, so the client gives up before the answer starts.
    late.before_headers = 3s;
    HttpAnswer closed = test::ok_answer(both);
    closed.close_without_answer = true;
    HttpAnswer cut_short = test::ok_answer(std::string(100, ' '));
    // The server's own length header is turned off so that the scripted one stands: it promises
    // 1,000 bytes, but the body has 100.
    cut_short.content_length = false;
    cut_short.headers = {"Content-Length: 1000"};
    // Valid JSON past the 65,536 bytes read: what is read does not parse.
    const std::string long_json =
        R"({"accepted":[")" + std::string(70000, 'x') + R"("],"rejected":[]})";
    // A 200 counts as an answer only if it parses to an object with both lists; a 201 with the
    // same body is a server error. Rejected days are marked sent too, so they are not posted
    // again, while a day named in neither list stays unsent. Days outside the batch or in another
    // date form are ignored. A rejected field is logged without its space and brackets, so
    // "device.kind (bad)" becomes device.kindbad, and a missing field becomes "?". Network and
    // server errors retry after 15 minutes, refusals after six hours.
    const std::vector<Case> cases = {
        {"both accepted",
         answer(200, both),
         LogLevel::info,
         "[health] Sent 2 daily summaries",
         {kD1, kD2},
         21600},
        {"the first accepted",
         answer(200, R"({"accepted":["2026-05-17"],"rejected":[]})"),
         LogLevel::info,
         "[health] Sent 1 daily summaries",
         {kD1},
         21600},
        {"one rejected with its field",
         answer(
             200,
             R"j({"accepted":["2026-05-17"],"rejected":[{"day":"2026-05-18","field":"device.kind (bad)"}]})j"),
         LogLevel::warn,
         "[health] Sent 1 daily summaries, 1 rejected (fields: device.kindbad)",
         {kD1, kD2},
         21600},
        {"one rejected without a field",
         answer(200, R"({"accepted":["2026-05-17"],"rejected":[{"day":"2026-05-18"}]})"),
         LogLevel::warn,
         "[health] Sent 1 daily summaries, 1 rejected (fields: ?)",
         {kD1, kD2},
         21600},
        {"days outside the batch or in another form",
         answer(200,
                R"({"accepted":["2026-05-19","17/05/2026",17],"rejected":[{"day":"05/18/2026"}]})"),
         LogLevel::info,
         "[health] Sent 0 daily summaries",
         {},
         21600},
        {"200 empty",
         answer(200, ""),
         LogLevel::info,
         "[health] Not sent (unreadable response); next try in 15 min",
         {},
         900},
        {"200 not json",
         answer(200, "not json"),
         LogLevel::info,
         "[health] Not sent (unreadable response); next try in 15 min",
         {},
         900},
        {"200 an array",
         answer(200, "[]"),
         LogLevel::info,
         "[health] Not sent (unreadable response); next try in 15 min",
         {},
         900},
        {"200 without rejected",
         answer(200, R"({"accepted":[]})"),
         LogLevel::info,
         "[health] Not sent (unreadable response); next try in 15 min",
         {},
         900},
        {"200 with 70,000 bytes",
         answer(200, long_json),
         LogLevel::info,
         "[health] Not sent (unreadable response); next try in 15 min",
         {},
         900},
        {"201",
         answer(201, both),
         LogLevel::info,
         "[health] Not sent (server error); next try in 15 min",
         {},
         900},
        {"204",
         answer(204, ""),
         LogLevel::info,
         "[health] Not sent (server error); next try in 15 min",
         {},
         900},
        {"302, not followed",
         answer(302, both, {"Location: /elsewhere"}),
         LogLevel::info,
         "[health] Not sent (server error); next try in 15 min",
         {},
         900},
        {"500",
         answer(500, ""),
         LogLevel::info,
         "[health] Not sent (server error); next try in 15 min",
         {},
         900},
        {"400",
         answer(400, ""),
         LogLevel::info,
         "[health] Not sent (validation failed); next try in 6 h",
         {},
         21600},
        {"413",
         answer(413, ""),
         LogLevel::info,
         "[health] Not sent (too large); next try in 6 h",
         {},
         21600},
        {"415",
         answer(415, ""),
         LogLevel::info,
         "[health] Not sent (unsupported media type); next try in 6 h",
         {},
         21600},
        {"503",
         answer(503, ""),
         LogLevel::info,
         "[health] Not sent (disabled on the server); next try in 6 h",
         {},
         21600},
        {"headers after 3 s",
         late,
         LogLevel::info,
         "[health] Not sent (network); next try in 15 min",
         {},
         900,
         1s},
        {"closed before answering",
         closed,
         LogLevel::info,
         "[health] Not sent (network); next try in 15 min",
         {},
         900},
        {"a body that stops early",
         cut_short,
         LogLevel::info,
         "[health] Not sent (network); next try in 15 min",
         {},
         900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scene and server per case, so no sent mark or failure count leaks into the next
        // one.
        Scene scene({kD1, kD2});
        LocalHttpServer server;
        server.answer(c.answer);
        scene.aim_at(server);
        scene.parts.make_client = plain_health_client(c.total);
        // Taken before the step, while both days are still pending.
        const std::string body = scene.expected_body({kD1, kD2});

        EXPECT_EQ(scene.step(), c.delay);
        // Compares the whole list, so a second log line from the same step would fail the case.
        EXPECT_EQ(scene.messages(), std::vector<std::string>{c.message});
        EXPECT_TRUE(scene.logs.contains(c.level, kTarget, c.message));
        EXPECT_EQ(scene.sent_days(), c.sent);
        const auto requests = server.requests();
        // Exactly one request: the redirect is not followed, a failure is not retried within the
        // step, and a day the server left unnamed is not posted again at once.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_TRUE(requests[0].starts_with("POST /v1/health/daily HTTP/1.1\r\n")) << requests[0];
        EXPECT_NE(requests[0].find("\r\nContent-Type: application/json\r\n"), std::string::npos);
        EXPECT_EQ(server.request_bodies()[0], body);
    }
}

TEST(HealthUpload, NoServerIsANetworkFailure) {
    Scene scene({kD1, kD2});
    // Nothing listens on this port, so the connection itself fails. That is treated like a broken
    // answer: 15 minutes and one more failure in the count.
    scene.parts.base = "http://127.0.0.1:" + std::to_string(test::unused_local_port());
    EXPECT_EQ(scene.step(), 900u);
    EXPECT_EQ(scene.messages(),
              std::vector<std::string>{"[health] Not sent (network); next try in 15 min"});
    EXPECT_EQ(scene.state.consecutive_failures, 1u);
    EXPECT_TRUE(scene.sent_days().empty());
}

TEST(HealthUpload, RateLimitsWaitWhatRetryAfterSays) {
    struct Case {
        std::vector<std::string> headers;
        std::uint64_t seconds;
    };
    // Whole seconds are held between 60 and 86,400, so 10 becomes 60 and 100000 becomes 86,400.
    // Blanks around the number and one plus sign are accepted. A date, a control character or a
    // missing header gives the default hour.
    const std::vector<Case> cases = {
        {{"Retry-After: 120"}, 120},
        {{"Retry-After: 10"}, 60},
        {{"Retry-After: 100000"}, 86400},
        {{"Retry-After:  +90 "}, 90},
        {{"Retry-After: Wed, 21 Oct 2026 07:28:00 GMT"}, 3600},
        {{}, 3600},
        {{"Retry-After: 1\x01"}, 3600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers.empty() ? "(none)" : c.headers[0]);
        Scene scene({kD1, kD2});
        LocalHttpServer server;
        server.answer(answer(429, "", c.headers));
        scene.aim_at(server);
        // Starting from 2 makes both mistakes visible: a reset would leave 0 and a counted failure
        // would leave 3.
        scene.state.consecutive_failures = 2;
        EXPECT_EQ(scene.step(), c.seconds);
        EXPECT_EQ(scene.messages(), std::vector<std::string>{"[health] Rate limited; next try in " +
                                                             std::to_string(c.seconds) + " s"});
        EXPECT_EQ(scene.state.consecutive_failures, 2u);
        EXPECT_TRUE(scene.sent_days().empty());
    }
}

TEST(HealthUpload, FailuresInARowBackOffAndARefusalLeavesTheCount) {
    Scene scene({kD1, kD2});
    LocalHttpServer server;
    // The answers are used in the order they were added, one per step, since each step here posts
    // once.
    server.answer(answer(500, ""));
    server.answer(answer(500, ""));
    server.answer(answer(503, ""));
    server.answer(answer(500, ""));
    server.answer(answer(200, R"({"accepted":["2026-05-17"],"rejected":[]})"));
    server.answer(answer(500, ""));
    scene.aim_at(server);
    EXPECT_EQ(scene.step(), 900u);
    EXPECT_EQ(scene.step(), 3600u);
    EXPECT_EQ(scene.step(), 21600u);  // the refusal: the count stays at 2
    EXPECT_EQ(scene.state.consecutive_failures, 2u);
    // The third failure in a row gives the longest wait and also clears the count, so a further
    // failure would begin again at 900.
    EXPECT_EQ(scene.step(), 21600u);
    EXPECT_EQ(scene.state.consecutive_failures, 0u);
    EXPECT_EQ(scene.step(), 21600u);  // a success, nothing left after it
    EXPECT_EQ(scene.step(), 900u);    // d2 again, the count started afresh
    EXPECT_EQ(scene.sent_days(), std::vector<std::string>{kD1});
}

TEST(HealthUpload, NineDaysGoInTwoBatchesOfOneStep) {
    std::vector<std::string> nine;
    for (int d = 9; d <= 17; ++d)
        nine.push_back(fmt::format("2026-05-{:02}", d));
    // Nine days are one more than a batch holds: 05-09 to 05-16 go first, then 05-17 alone.
    Scene scene(nine);
    LocalHttpServer server;
    json::Value all = json::Value::array();
    for (const auto& day : nine)
        all.push_back(day);
    // One scripted answer serves both posts and names all nine days each time. The logged 8 and 1
    // show that accepted days are counted only if they were in the batch just posted.
    server.answer(answer(200, json::to_compact_text(json::Value{
                                  {"accepted", all}, {"rejected", json::Value::array()}})));
    scene.aim_at(server);
    // Both bodies are built before the step, because the days of the first batch are no longer
    // pending after it.
    const std::string first =
        scene.expected_body(std::vector<std::string>(nine.begin(), nine.begin() + 8));
    const std::string second = scene.expected_body({nine.back()});

    EXPECT_EQ(scene.step(), 21600u);
    EXPECT_EQ(server.request_bodies(), (std::vector<std::string>{first, second}));
    EXPECT_EQ(scene.messages(), (std::vector<std::string>{"[health] Sent 8 daily summaries",
                                                          "[health] Sent 1 daily summaries"}));
    EXPECT_EQ(scene.sent_days(), nine);
}

TEST(HealthUpload, AStepPostsAtMostThreeBatches) {
    std::vector<std::string> days;
    // 25 days need four batches of at most eight, one more than a step will post.
    for (int d = 1; d <= 25; ++d)
        days.push_back(fmt::format("2026-04-{:02}", d));
    Scene scene(days);
    LocalHttpServer server;
    json::Value all = json::Value::array();
    for (const auto& day : days)
        all.push_back(day);
    server.answer(answer(200, json::to_compact_text(json::Value{
                                  {"accepted", all}, {"rejected", json::Value::array()}})));
    scene.aim_at(server);
    // The normal six hours apply although a day is left over; 3 times 8 sends 24, and 04-25 waits
    // for a later step.
    EXPECT_EQ(scene.step(), 21600u);
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(scene.sent_days().size(), 24u);
    EXPECT_EQ(days_of_pending(*scene.counters, *scene.database),
              std::vector<std::string>{"2026-04-25"});
}

TEST(HealthUpload, NothingIsSentWhenSwitchedOffOrNothingWaits) {
    struct Case {
        std::string name;
        std::vector<std::string> days;
        // Left empty, the setting is not written at all, and reporting is on by default.
        std::optional<json::Value> setting;
    };
    const std::vector<Case> cases = {
        {"switched off", {kD1, kD2}, json::Value(false)},
        {"no day waiting", {}, std::nullopt},
        {"only today", {"2026-05-20"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene(c.days);
        if (c.setting) {
            ASSERT_TRUE(db::set_setting(*scene.database, "health_daily_enabled", *c.setting));
        }
        LocalHttpServer server;
        // An answer is ready, so a stray request would succeed quietly; the proof that nothing was
        // sent is the connection count of zero.
        server.answer(answer(200, R"({"accepted":[],"rejected":[]})"));
        scene.aim_at(server);
        EXPECT_EQ(scene.step(), 21600u);
        EXPECT_EQ(server.connections(), 0u);
        EXPECT_TRUE(scene.logs.lines_of(kTarget).empty());
    }
    // Any value but false keeps it on.
    Scene scene({kD1});
    // The string "false" is not the JSON boolean, so the day is sent as usual.
    ASSERT_TRUE(db::set_setting(*scene.database, "health_daily_enabled", json::Value("false")));
    LocalHttpServer server;
    server.answer(answer(200, R"({"accepted":["2026-05-17"],"rejected":[]})"));
    scene.aim_at(server);
    EXPECT_EQ(scene.step(), 21600u);
    EXPECT_EQ(scene.sent_days(), std::vector<std::string>{kD1});
}

TEST(HealthUpload, NoClientIsLoggedAndWaitsSixHours) {
    Scene scene({kD1});
    // The server is not even set up: the step fails before it has a client to post with. The error
    // text is carried into the log line.
    scene.parts.make_client = []() -> common::Result<http::HttpClient> {
        return common::fail("no TLS backend");
    };
    EXPECT_EQ(scene.step(), 21600u);
    EXPECT_EQ(scene.messages(),
              std::vector<std::string>{"[health] No HTTP client: no TLS backend"});
    // The text given here is just part of the logged message, so this checks the warning level
    // while the line above checks the full wording.
    EXPECT_TRUE(scene.logs.contains(LogLevel::warn, kTarget, "No HTTP client"));
}

TEST(HealthUpload, TheProductionClientPostsOverTls) {
    // Static, so the test authority is created once and its certificate file is there for the
    // whole test.
    static const test::TestCa ca;
    test::EnvGuard env;
    // Must be set before the step builds its client, which needs this authority to accept the
    // local server's certificate.
    env.set("SSL_CERT_FILE", ca.ca_file().string());
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        env.unset(name);
    env.set("NO_PROXY", "127.0.0.1");
    Scene scene({kD1, kD2});
    scene.parts.make_client = nullptr;  // the default: health_http_client
    LocalHttpServer server(ca.server());
    server.answer(answer(200, R"({"accepted":["2026-05-17","2026-05-18"],"rejected":[]})"));
    scene.aim_at(server);
    const std::string body = scene.expected_body({kD1, kD2});
    EXPECT_EQ(scene.step(), 21600u);
    EXPECT_EQ(scene.sent_days(), (std::vector<std::string>{kD1, kD2}));
    ASSERT_EQ(server.requests().size(), 1u);
    // The header carries the version and platform as literal text, so a change to either must be
    // made here too.
    EXPECT_NE(server.requests()[0].find("\r\nUser-Agent: Corvane/1.31.0+0 (linux)\r\n"),
              std::string::npos);
    EXPECT_EQ(server.request_bodies()[0], body);
}

TEST(HealthUploadThread, TheFirstStepRunsTwoMinutesAfterStart) {
    // The thread keeps what it shares; once its step is done it sleeps on the manual clock for
    // good, so nothing of the test is touched after it ends.
    Scene scene({kD1});
    LocalHttpServer server;
    server.answer(answer(200, R"({"accepted":["2026-05-17"],"rejected":[]})"));
    scene.aim_at(server);
    // The parts hold the clock by its general type; the cast gives back the manual controls
    // advance() and slept().
    auto clock = std::static_pointer_cast<common::FakeClock>(scene.parts.clock);
    // The thread's sleeps are counted as they begin.
    auto sleeping_through = [&](common::Duration total) {
        // The deadline is in real time, so a thread that does not reach its sleep fails the test
        // after 30 s instead of hanging it.
        const auto deadline = steady_clock::now() + 30s;
        while (clock->slept() < total && steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        return clock->slept() >= total;
    };
    start_health_upload(scene.parts);
    // The clock is moved only once the thread is known to be asleep, so the 119 s and the 1 s both
    // fall within its first 120 s sleep.
    ASSERT_TRUE(sleeping_through(120s));
    clock->advance(119s);
    // Real time for a thread that woke too early to connect and be caught by the check below.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(server.connections(), 0u);
    clock->advance(1s);
    // Served means answered, not finished: the thread still has to mark the day, hence the further
    // wait for its next sleep.
    ASSERT_TRUE(server.wait_for_served(1));
    // The step is over once the thread sleeps its six hours.
    ASSERT_TRUE(sleeping_through(120s + 21600s));
    EXPECT_EQ(scene.sent_days(), std::vector<std::string>{kD1});
}

TEST(HealthUploadThread, ARefusingStarterIsLogged) {
    Scene scene({kD1});
    // Stands in for thread creation and drops the function it is given, so no step runs.
    // start_health_upload must return normally and log the reason.
    scene.parts.starter = [](std::function<void()>) -> common::Result<std::thread> {
        return common::fail("Resource temporarily unavailable");
    };
    start_health_upload(scene.parts);
    EXPECT_EQ(scene.messages(),
              std::vector<std::string>{"[health] Could not start the upload thread: Resource "
                                       "temporarily unavailable"});
}

}  // namespace
}  // namespace corvane::health::upload
