// The purposes' clients against a TLS server on 127.0.0.1 whose certificate comes from a CA made
// for the test: their settings, what a request carries, POST bodies, redirects, time-outs, the body
// limit and reply headers.

#include "http/clients.hpp"

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "http/testing.hpp"
#include "support/env_guard.hpp"
#include "support/local_http_server.hpp"
#include "support/multipart.hpp"
#include "support/test_ca.hpp"

namespace corvane::http {
namespace {

using namespace std::chrono_literals;
using test::HttpAnswer;
using test::LocalHttpServer;

// A client's builder paired with the function that gives its settings, so a test can compare the
// two or change the settings before building a client of its own.
struct Purpose {
    std::string name;
    std::function<common::Result<HttpClient>()> build;
    std::function<ClientSettings()> settings;
};

// The table holds functions rather than finished clients, so nothing is built until a test has set
// its environment. The names matter beyond the traces: EachRequestCarriesItsPurposesHeaders picks
// the expected User-Agent by "support" and "health".
std::vector<Purpose> purposes() {
    return {
        {"support", &support_http_client, &support_client_settings},
        {"health", &health_http_client, &health_client_settings},
        {"update", &update_http_client, &update_client_settings},
        {"update fallback", &update_fallback_http_client, &update_fallback_client_settings},
        {"weekly", &weekly_metadata_http_client, &weekly_metadata_client_settings},
    };
}

// One CA for the whole suite: making certificates takes a moment.
const test::TestCa& test_ca() {
    // Built on the first call and kept until the process ends, so references to it stay valid in
    // every test.
    static const test::TestCa ca;
    return ca;
}

// Trust the test CA alone; no proxy between the client and 127.0.0.1.
void trust_test_ca(test::EnvGuard& env) {
    env.set("SSL_CERT_FILE", test_ca().ca_file().string());
    // A folder that does not exist keeps the machine's own certificates from adding trust beside
    // the test CA.
    env.set("SSL_CERT_DIR", "/nonexistent/corvane-certs");
    // Both spellings are cleared because libcurl reads proxy variables in lower case and, for most
    // of them, in upper case too.
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        env.unset(name);
    env.set("NO_PROXY", "127.0.0.1");
    env.set("no_proxy", "127.0.0.1");
}

// Matches a whole header line, case included. The leading line break means the request line itself
// can't match, and the trailing one rejects a value that merely starts the same way.
bool has_line(const std::string& head, const std::string& line) {
    return head.find("\r\n" + line + "\r\n") != std::string::npos;
}

// Finds the name only at the start of a line and followed by a colon, so "Expect" is not found
// inside a longer header name or in a value. Upper and lower case must agree.
bool has_header_named(const std::string& head, const std::string& name) {
    return head.find("\r\n" + name + ":") != std::string::npos;
}

// The body "moved" lets a test tell an answer handed back as it came from one reached by following
// the location.
HttpAnswer redirect_to(const std::string& location) {
    HttpAnswer answer = test::ok_answer("moved");
    answer.status = 302;
    answer.reason = "Found";
    answer.headers = {"Location: " + location};
    return answer;
}

class Clients : public ::testing::Test {
protected:
    // Runs before each test body, so clients built there already see the test CA and no proxy.
    // Tests outside this fixture have to call trust_test_ca themselves.
    void SetUp() override { trust_test_ca(env_); }
    test::EnvGuard env_;
};

TEST(ClientSettingsOfPurposes, MatchTheirTable) {
    struct Row {
        std::string name;
        ClientSettings settings;
        ClientSettings expected;
        bool outlasts_20s_of_silence;
    };
    // The expected values end with the User-Agent flag and the redirect flag. The last column of a
    // row is about the effective total time-out, with the default filled in where the settings
    // leave it open.
    const std::vector<Row> table = {
        {"support", support_client_settings(), {45s, 10s, true, false}, true},
        {"health", health_client_settings(), {30s, 10s, true, false}, true},
        {"update", update_client_settings(), {10s, std::nullopt, false, true}, false},
        {"update fallback",
         update_fallback_client_settings(),
         {std::nullopt, std::nullopt, false, true},
         true},
        {"weekly", weekly_metadata_client_settings(), {4s, std::nullopt, false, false}, false},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.settings, row.expected);
        // The fallback client sets no total time-out, so value_or gives 30 s, which is above 20 s;
        // the update client's 10 s and the weekly client's 4 s are not.
        EXPECT_EQ(row.settings.total_timeout.value_or(default_total_timeout) > 20s,
                  row.outlasts_20s_of_silence);
    }
    EXPECT_EQ(default_total_timeout, 30s);
    EXPECT_EQ(user_agent(), "Corvane/1.31.0+0 (linux)");
}

TEST_F(Clients, EachRequestCarriesItsPurposesHeaders) {
    for (const Purpose& purpose : purposes()) {
        SCOPED_TRACE(purpose.name);
        // A new server for each purpose keeps the request count at one and makes the first
        // recorded request this client's.
        LocalHttpServer server(test_ca().server());
        server.answer(test::ok_answer("fine"));
        auto client = purpose.build();
        ASSERT_TRUE(client) << client.error();
        // Ties the built client to its settings function; the other tests take their expectations
        // from that function.
        EXPECT_EQ(client->settings(), purpose.settings());
        auto reply = client->get(server.url("/x"), 100);
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(reply->body, "fine");
        ASSERT_EQ(server.requests().size(), 1u);
        const std::string head = server.requests()[0];
        EXPECT_TRUE(head.starts_with("GET /x HTTP/1.1\r\n")) << head;
        // Only these two purposes name the application to the server.
        const bool sends_agent = purpose.name == "support" || purpose.name == "health";
        EXPECT_EQ(has_line(head, "User-Agent: Corvane/1.31.0+0 (linux)"), sends_agent) << head;
        // The exact line alone would miss a different agent, such as a library default, sent by a
        // client that should send none.
        EXPECT_EQ(has_header_named(head, "User-Agent"), sends_agent) << head;
        EXPECT_TRUE(has_line(head, "Accept: */*")) << head;
        EXPECT_FALSE(has_header_named(head, "Accept-Encoding")) << head;
        EXPECT_FALSE(has_header_named(head, "Expect")) << head;
    }
}

TEST_F(Clients, ACallersAcceptAndHeadersReplaceTheDefault) {
    LocalHttpServer server(test_ca().server());
    server.answer(test::ok_answer("{}"));
    RequestOptions options;
    options.headers = {{"Accept", "application/json"}, {"Cache-Control", "no-store"}};
    auto reply = update_http_client()->get(server.url("/m"), options);
    ASSERT_TRUE(reply) << reply.error();
    const std::string head = server.requests().at(0);
    EXPECT_TRUE(has_line(head, "Accept: application/json")) << head;
    // The caller's Accept must take the place of the default, not travel beside it.
    EXPECT_FALSE(has_line(head, "Accept: */*")) << head;
    EXPECT_TRUE(has_line(head, "Cache-Control: no-store")) << head;

    // A header that would end its line early is refused, nothing sent.
    RequestOptions injected;
    injected.headers = {{"X-Note", "a\r\nInjected: yes"}};
    EXPECT_FALSE(update_http_client()->get(server.url("/m"), injected));
    // The count is still the one request made above, so the refusal came before anything reached
    // the server.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(Clients, AJsonPostSendsItsBodyWithLengthAndType) {
    // Large enough that libcurl would otherwise ask "Expect: 100-continue" first.
    const std::string text = R"({"summaries":[)" + std::string(1200 * 1024, ' ') + "]}";
    LocalHttpServer server(test_ca().server());
    server.answer(test::ok_answer("ok"));
    auto reply = health_http_client()->post(server.url("/v1/health/daily"), JsonBody{text}, {});
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->status, 200);
    const std::string head = server.requests().at(0);
    EXPECT_TRUE(head.starts_with("POST /v1/health/daily HTTP/1.1\r\n")) << head;
    EXPECT_TRUE(has_line(head, "Content-Type: application/json")) << head;
    // The length is 1200 * 1024 spaces plus 14 characters before and 2 after them, 1228816 bytes
    // in all.
    EXPECT_TRUE(has_line(head, "Content-Length: " + std::to_string(text.size()))) << head;
    EXPECT_FALSE(has_header_named(head, "Expect")) << head;
    // With the length known in advance, the body must not be sent in chunks.
    EXPECT_FALSE(has_header_named(head, "Transfer-Encoding")) << head;
    EXPECT_EQ(server.request_bodies().at(0), text);
}

TEST_F(Clients, AFormsPartsArriveAsTheyWereGiven) {
    // All 256 byte values, among them NUL, CR, LF and quotes, show that part contents are neither
    // cut at a zero byte nor rewritten. The counter is an int because a char could not reach 256.
    std::string every_byte;
    for (int b = 0; b < 256; ++b)
        every_byte.push_back(static_cast<char>(b));
    const std::string twice = every_byte + every_byte;
    const std::string log(300 * 1024, 'l');
    // The parts cover content with and without a file name, binary bytes, a log of 300 KiB and an
    // empty part, which must still arrive as a part of its own.
    const std::vector<FormPart> parts = {
        {"report", std::nullopt, "application/json", R"({"a":1})"},
        {"screenshot", std::string("screen.png"), "image/png", twice},
        {"log", std::string("Corvane.log"), "text/plain", log},
        {"empty", std::nullopt, "text/plain", ""},
    };
    LocalHttpServer server(test_ca().server());
    server.answer(test::ok_answer("ok"));
    auto reply =
        support_http_client()->post(server.url("/v1/support/reports"), MultipartForm{parts}, {});
    ASSERT_TRUE(reply) << reply.error();
    const std::string head = server.requests().at(0);
    const std::string body = server.request_bodies().at(0);
    // Compares the announced length with the bytes the server read, framing included, so a wrong
    // size computed for the form would show here.
    EXPECT_TRUE(has_line(head, "Content-Length: " + std::to_string(body.size()))) << head;
    EXPECT_FALSE(has_header_named(head, "Expect")) << head;
    // The client chooses the boundary, so it has to be read from the request head before the body
    // can be split.
    const auto boundary = test::multipart_boundary(head);
    ASSERT_TRUE(boundary) << head;
    const auto parsed = test::parse_multipart(body, *boundary);
    ASSERT_TRUE(parsed);
    // Must hold before the loop, which indexes both lists with the same number and so also checks
    // that the order was kept.
    ASSERT_EQ(parsed->size(), parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(parts[i].name);
        EXPECT_EQ((*parsed)[i],
                  (test::ParsedPart{parts[i].name, parts[i].file_name, parts[i].content_type,
                                    std::string(parts[i].content)}));
    }
}

TEST_F(Clients, OnlyTheUpdateClientsFollowRedirects) {
    for (const Purpose& purpose : purposes()) {
        SCOPED_TRACE(purpose.name);
        // The expectation comes from the settings, whose values MatchTheirTable pins, so the
        // behaviour is checked against the flag itself.
        const bool follows = purpose.settings().follow_redirects;
        LocalHttpServer server(test_ca().server());
        server.answer(redirect_to("/b"));
        // Queued for every purpose, but only a client that follows the redirect gets to it.
        server.answer(test::ok_answer("b"));
        auto reply = purpose.build()->get(server.url("/a"), 100);
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_EQ(reply->status, follows ? 200 : 302);
        EXPECT_EQ(reply->body, follows ? "b" : "moved");
        // The headers are the last answer's.
        EXPECT_EQ(reply->headers.count("location"), follows ? 0u : 1u);
        const auto requests = server.requests();
        // Asserted before requests[1] is read below.
        ASSERT_EQ(requests.size(), follows ? 2u : 1u);
        if (follows) {
            EXPECT_TRUE(requests[1].starts_with("GET /b HTTP/1.1\r\n")) << requests[1];
        }
    }
}

TEST_F(Clients, TheUpdateClientsStopAtTenRedirectsAndNeverLeaveHttps) {
    for (auto* build : {&update_http_client, &update_fallback_http_client}) {
        {
            LocalHttpServer server(test_ca().server());
            server.answer(redirect_to("/again"));  // repeats for every request
            auto reply = build()->get(server.url("/a"), 100);
            EXPECT_FALSE(reply);
            // The first request plus ten followed redirects make 11; the redirect in the eleventh
            // answer is one too many and turns the whole call into an error.
            EXPECT_EQ(server.requests().size(), 11u);
        }
        {
            // Created before the TLS server because its URL goes into the redirect.
            LocalHttpServer plain;
            plain.answer(test::ok_answer("plain"));
            LocalHttpServer server(test_ca().server());
            server.answer(redirect_to(plain.url("/")));
            auto reply = build()->get(server.url("/a"), 100);
            EXPECT_FALSE(reply);
            // No connection at all shows that the step down to plain HTTP is refused before the
            // client dials, not after a request has gone out.
            EXPECT_EQ(plain.connections(), 0u);
        }
    }
}

TEST_F(Clients, TheTotalTimeOutBoundsTheWholeExchange) {
    struct Case {
        std::string name;
        HttpAnswer answer;
        bool succeeds;
    };
    // The two slow answers take the time in different places, before the headers and inside the
    // body, since one limit has to cover both. The quick one shows that a delay of 0.2 s under a
    // limit of 1 s does no harm.
    HttpAnswer late_headers = test::ok_answer("late");
    late_headers.before_headers = 3s;
    HttpAnswer stalled_body = test::ok_answer(std::string(100, 'x'));
    stalled_body.stall_after = 1;
    HttpAnswer quick = test::ok_answer("quick");
    quick.before_headers = 200ms;
    const std::vector<Case> cases = {
        {"headers after 3 s", late_headers, false},
        {"a body that stops after its first byte", stalled_body, false},
        {"an answer after 0.2 s", quick, true},
    };
    for (const Purpose& purpose : purposes()) {
        ClientSettings settings = purpose.settings();
        // Replaces each purpose's own value, including the missing one of the fallback client, so
        // a failing case ends after about a second instead of up to 45.
        settings.total_timeout = 1s;
        // The second argument lets the client speak plain HTTP, which the server below needs as it
        // has no certificate.
        auto client = testing::client_for_test(settings, true);
        ASSERT_TRUE(client) << client.error();
        for (const Case& c : cases) {
            SCOPED_TRACE(purpose.name + ": " + c.name);
            // The client is kept across the cases while each gets a new server, so a request that
            // timed out must not spoil the next one.
            LocalHttpServer server;
            server.answer(c.answer);
            auto reply = client->get(server.url("/"), 1000);
            EXPECT_EQ(reply.has_value(), c.succeeds);
            if (!reply) {
                EXPECT_FALSE(reply.error().empty());
            }
        }
    }
}

TEST_F(Clients, TheBodyIsReadToItsLimitAndSaysWhenThereWasMore) {
    struct Case {
        std::string name;
        std::size_t size;
        bool endless;
        bool over;
    };
    // The limit is 65536 bytes. A body of exactly that size is complete, and one byte more is
    // enough to set body_over_limit, with the extra byte left out of the reply.
    const std::vector<Case> cases = {
        {"exactly the limit", 65536, false, false},
        {"one byte more", 65537, false, true},
        {"without end", 4096, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHttpServer server(test_ca().server());
        HttpAnswer answer = test::ok_answer(std::string(c.size, 'x'));
        answer.endless_body = c.endless;
        // The repeated header shows which value is kept: the later one replaces the earlier.
        answer.headers = {"Retry-After: 120", "X-Twice: first", "X-Twice: second"};
        server.answer(answer);
        auto reply = health_http_client()->get(server.url("/"), 65536);
        // Passing the limit is still a reply and not an error, even when the server would never
        // stop sending.
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_EQ(reply->body.size(), 65536u);
        EXPECT_EQ(reply->body_over_limit, c.over);
        // Header names are stored in lower case, whatever the server wrote.
        EXPECT_EQ(reply->headers["retry-after"], "120");
        EXPECT_EQ(reply->headers["x-twice"], "second");
    }
}

TEST_F(Clients, ABodyThatBreaksOffCanComeBackInTheReply) {
    struct Case {
        std::string name;
        HttpAnswer answer;
        bool in_reply;  // a reply with body_error, else the transport error
        bool timed_out;
    };
    HttpAnswer cut_short = test::ok_answer(std::string(100, 'x'));
    // Turns off the server's own length line so that the false one below is the only one: 1000
    // bytes promised, 100 sent.
    cut_short.content_length = false;
    cut_short.headers = {"Content-Length: 1000"};
    HttpAnswer stalled = test::ok_answer(std::string(100, 'x'));
    stalled.stall_after = 1;
    HttpAnswer late = test::ok_answer("late");
    late.before_headers = 3s;
    // The line is drawn at the headers: once they have arrived, a failing body is reported inside
    // the reply; before that there is no status to report and the call fails.
    const std::vector<Case> cases = {
        {"a body cut short", cut_short, true, false},
        {"a body that stalls", stalled, true, true},
        {"headers too late", late, false, false},
    };
    ClientSettings settings = update_client_settings();
    settings.total_timeout = 1s;
    // This client is not allowed plain HTTP, so the servers below use the test CA's identity.
    const auto client = testing::client_for_test(settings, false).value();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHttpServer server(test_ca().server());
        server.answer(c.answer);
        RequestOptions options;
        // Opts in to getting the status and headers back with body_error set, instead of losing
        // them to the transport error.
        options.body_failure_in_reply = true;
        const auto reply = client.get(server.url("/"), options);
        ASSERT_EQ(reply.has_value(), c.in_reply) << (reply ? "" : reply.error());
        if (reply) {
            EXPECT_EQ(reply->status, 200);
            ASSERT_TRUE(reply->body_error);
            EXPECT_FALSE(reply->body_error->empty());
            // Tells the two body failures apart: the short body ends early, while the stalled one
            // runs into the 1 s limit.
            EXPECT_EQ(reply->body_timed_out, c.timed_out);
        }
        // Without the option the same answer is the transport error.
        LocalHttpServer again(test_ca().server());
        again.answer(c.answer);
        EXPECT_FALSE(client.get(again.url("/"), 1000));
    }
    // A redirect being followed is no answer, whatever happens to the next request.
    LocalHttpServer server(test_ca().server());
    // Each followed request gets another redirect until the limit of ten is passed. The 302
    // headers have arrived by then, yet they must not be handed back as the reply.
    server.answer(redirect_to("/again"));
    RequestOptions options;
    options.body_failure_in_reply = true;
    EXPECT_FALSE(update_http_client()->get(server.url("/a"), options));
}

TEST(ClientTrust, FollowsTheSystemStoreOrTheBundledRoots) {
    // The identity is a function, so it is asked for only when its case runs. The trust step
    // changes the environment after trust_test_ca has set it, and one that does nothing keeps the
    // test CA trusted.
    struct Case {
        std::string name;
        std::function<test::TlsIdentity()> identity;
        std::function<void(test::EnvGuard&)> trust;
        bool succeeds;
        std::size_t warnings;
    };
    const auto& ca = test_ca();
    // With neither a file nor a folder to read, the client has to turn to the bundled roots and
    // warn about it.
    auto missing_paths = [](test::EnvGuard& env) {
        env.set("SSL_CERT_FILE", "/nonexistent/corvane-roots.pem");
        env.set("SSL_CERT_DIR", "/nonexistent/corvane-certs");
    };
    const std::vector<Case> cases = {
        {"the test CA as SSL_CERT_FILE", [&] { return ca.server(); }, [](test::EnvGuard&) {}, true,
         0},
        {"the test CA in a rehashed SSL_CERT_DIR", [&] { return ca.server(); },
         [&](test::EnvGuard& env) {
             // The file is missing on purpose, so trust can come only from the folder. OpenSSL
             // finds certificates there by names made from a hash of the subject, hence the
             // rehashed folder.
             env.set("SSL_CERT_FILE", "/nonexistent/corvane-roots.pem");
             env.set("SSL_CERT_DIR", ca.rehashed_folder().string());
         },
         true, 0},
        {"an unrelated CA", [&] { return ca.unrelated(); }, [](test::EnvGuard&) {}, false, 0},
        {"another host name", [&] { return ca.wrong_host(); }, [](test::EnvGuard&) {}, false, 0},
        {"an expired certificate", [&] { return ca.expired(); }, [](test::EnvGuard&) {}, false, 0},
        {"no system store, the test CA bundled", [&] { return ca.server(); },
         [&](test::EnvGuard& env) {
             missing_paths(env);
             // Puts the test CA in the place of the bundled list, which shows that the fallback is
             // really used for verification. The next case keeps the committed list and is
             // refused, with the same warning.
             testing::set_fallback_roots_for_test(ca.ca_pem());
         },
         true, 1},
        {"no system store, the committed roots", [&] { return ca.server(); }, missing_paths, false,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::EnvGuard env;
        trust_test_ca(env);
        // The warning is given once per process, so without this reset the second fallback case
        // would count none.
        testing::reset_trust_warning_for_test();
        c.trust(env);
        // Has to exist before the client is built, or the warning would be missed.
        common::LogCapture logs;
        LocalHttpServer server(c.identity());
        server.answer(test::ok_answer("trusted"));
        auto reply = health_http_client()->get(server.url("/"), 100);
        // Done before the checks, so the replaced roots can't leak into the next case.
        testing::reset_fallback_roots_for_test();
        EXPECT_EQ(reply.has_value(), c.succeeds) << (reply ? "" : reply.error());
        if (reply) {
            EXPECT_EQ(reply->status, 200);
        } else {
            EXPECT_TRUE(server.requests().empty());  // refused in the handshake
        }
        // The text names both paths that were tried. The cases that have a system store expect
        // none of it, even when the handshake fails.
        EXPECT_EQ(logs.count(common::LogLevel::warn, "app_lib::http",
                             "[http] system certificates unavailable (no system certificate file "
                             "or folder: /nonexistent/corvane-roots.pem, "
                             "/nonexistent/corvane-certs); using bundled roots"),
                  c.warnings);
    }
    // Leaves the flag clear, so a later test in the same process can see the warning again.
    testing::reset_trust_warning_for_test();
}

TEST(ClientTrust, ProductionClientsRefusePlainHttp) {
    test::EnvGuard env;
    // The environment is a good one, so a refusal here can only be about the protocol.
    trust_test_ca(env);
    for (const Purpose& purpose : purposes()) {
        SCOPED_TRACE(purpose.name);
        LocalHttpServer server;
        server.answer(test::ok_answer("plain"));
        auto reply = purpose.build()->get(server.url("/"), 100);
        EXPECT_FALSE(reply);
        // The URL is turned down before any connection is made.
        EXPECT_EQ(server.connections(), 0u);
    }
}

TEST(ClientTrust, TheFallbackIsAnnouncedOncePerProcess) {
    test::EnvGuard env;
    env.set("SSL_CERT_FILE", "/nonexistent/corvane-roots.pem");
    env.set("SSL_CERT_DIR", "/nonexistent/corvane-certs");
    testing::reset_trust_warning_for_test();
    common::LogCapture logs;
    // Eight at once meet the flag first, then every builder four times more.
    std::vector<std::thread> builders;
    // The threads race for the once-only flag; a check and a set done as two separate steps could
    // let several of them warn.
    for (int i = 0; i < 8; ++i)
        builders.emplace_back([] { (void)support_http_client(); });
    // All must have finished before the log lines are counted.
    for (auto& builder : builders)
        builder.join();
    for (int round = 0; round < 4; ++round) {
        for (const Purpose& purpose : purposes()) {
            auto client = purpose.build();
            ASSERT_TRUE(client) << client.error();
            // Staying quiet must not mean losing the fallback: later clients still carry the
            // bundled roots.
            EXPECT_TRUE(client->trust().bundled_pem);
        }
    }
    // One line for 28 clients: 8 from the threads and 4 rounds of 5 purposes.
    EXPECT_EQ(logs.count(common::LogLevel::warn, "app_lib::http", "using bundled roots"), 1u);
    // Also rules out other lines from this log target, which the text match above would not
    // notice.
    EXPECT_EQ(logs.lines_of("app_lib::http").size(), 1u);
    testing::reset_trust_warning_for_test();
}

}  // namespace
}  // namespace corvane::http
