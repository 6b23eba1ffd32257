// The HTTP client against a scripted server on 127.0.0.1: what a request carries, the body limit,
// statuses handed back as they are, redirects left alone, the whole-request time-out and the
// refused protocol.

#include "http/http_client.hpp"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "http/clients.hpp"
#include "http/testing.hpp"
#include "support/local_http_server.hpp"

namespace corvane::http {
namespace {

using namespace std::chrono_literals;
using test::HttpAnswer;
using test::LocalHttpServer;

// Builds a client that may speak plain HTTP, which the servers without a certificate need. Apart
// from the total time-out it has the default settings, and a failed build ends the test through
// value().
HttpClient plain_http_client(std::chrono::milliseconds timeout = 4s) {
    ClientSettings settings;
    settings.total_timeout = timeout;
    return testing::client_for_test(settings, true).value();
}

TEST(HttpClient, AnswersStatusAndBodyAsTheyCame) {
    struct Case {
        int status;
        std::string body;
    };
    // A status such as 404, or the unassigned 599 with an empty body, is still a successful call;
    // judging it is left to the caller.
    for (const Case& c : {Case{200, "hello"}, Case{404, "missing"}, Case{599, ""}}) {
        SCOPED_TRACE(c.status);
        LocalHttpServer server;
        HttpAnswer answer = test::ok_answer(c.body);
        answer.status = c.status;
        server.answer(answer);
        auto reply = plain_http_client().get(server.url("/x"), 100);
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_EQ(reply->status, c.status);
        EXPECT_EQ(reply->body, c.body);
    }
}

TEST(HttpClient, TheBodyStopsAtTheLimit) {
    struct Case {
        std::string name;
        std::size_t size;
        bool endless;
        std::size_t expected;
    };
    // The limit is 65537, so the first two bodies arrive whole and the other two are cut to that
    // size without an error.
    const std::vector<Case> table = {
        {"below the limit", 65536, false, 65536},
        {"at the limit", 65537, false, 65537},
        {"beyond it", 200000, false, 65537},
        {"without end", 4096, true, 65537},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        LocalHttpServer server;
        HttpAnswer answer = test::ok_answer(std::string(c.size, 'x'));
        answer.endless_body = c.endless;
        server.answer(answer);
        auto reply = plain_http_client().get(server.url("/"), 65537);
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_EQ(reply->body.size(), c.expected);
    }
}

TEST(HttpClient, ARedirectIsHandedBackNotFollowed) {
    LocalHttpServer server;
    HttpAnswer redirect = test::ok_answer("moved");
    redirect.status = 302;
    redirect.reason = "Found";
    redirect.headers = {"Location: /elsewhere"};
    server.answer(redirect);
    // Would be served only if the client went on to the second address, and its body would then
    // replace "moved".
    server.answer(test::ok_answer("elsewhere"));
    // Uses the weekly client's settings but allows plain HTTP, which the client from
    // weekly_metadata_http_client refuses.
    auto reply = testing::client_for_test(weekly_metadata_client_settings(), true)
                     ->get(server.url("/first"), 100);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->status, 302);
    EXPECT_EQ(reply->body, "moved");
    EXPECT_EQ(server.connections(), 1u);
}

TEST(HttpClient, TheTimeOutBoundsTheWholeRequest) {
    // A body sent a byte every 300 ms never waits long on one read, yet ends at the bound.
    LocalHttpServer server;
    // Sent in full, 100 bytes at 300 ms each would take about 30 s. The 2 s limit ends it after
    // some seven bytes, where a limit on each read would never strike.
    HttpAnswer dripping = test::ok_answer(std::string(100, 'x'));
    dripping.between_body_bytes = 300ms;
    server.answer(dripping);
    auto reply = plain_http_client(2s).get(server.url("/"), 1000);
    ASSERT_FALSE(reply);
    // Shows that the transfer was stopped midway and not merely reported as failed at its end.
    EXPECT_LT(server.body_bytes_sent(), 100u);
}

TEST(HttpClient, TheWeeklyClientSpeaksHttpsOnly) {
    LocalHttpServer server;
    server.answer(test::ok_answer("x"));
    // The real builder, not the one for tests, since only its protocol rule is of interest here.
    auto client = weekly_metadata_http_client();
    ASSERT_TRUE(client);
    EXPECT_FALSE(client->settings().send_user_agent);
    EXPECT_FALSE(client->settings().follow_redirects);
    EXPECT_EQ(client->settings().total_timeout, 4s);
    EXPECT_FALSE(client->get(server.url("/"), 100));
    // Refused from the URL alone, without a connection.
    EXPECT_EQ(server.connections(), 0u);
}

}  // namespace
}  // namespace corvane::http
