// The upload of a support report against a scripted server on 127.0.0.1 (plain HTTP through a
// client with the support settings, once over TLS through the production client): the request,
// every answer's reply, and the send of the one draft with its lock, lifetime and stored reply.

#include "support_reports/upload.hpp"

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http/testing.hpp"
#include "support/env_guard.hpp"
#include "support/local_http_server.hpp"
#include "support/local_port.hpp"
#include "support/multipart.hpp"
#include "support/test_ca.hpp"

namespace corvane::support_reports {
namespace {

using namespace std::chrono_literals;
using test::HttpAnswer;
using test::LocalHttpServer;

// The x member and the member order differ from kAccepted on purpose: a reply equal to kAccepted
// shows that an unknown member is dropped and that the receipt is written anew, not passed through
// as text.
constexpr const char* kReceipt =
    R"({"report_id":"QX-0123ABCD","received_at":"2026-03-07T14:05:09Z",)"
    R"("retention_until":"2026-06-05T00:00:00+02:00","attachments":["activity_log"],"x":1})";
// The whole reply as compact text with its keys in alphabetical order, so the tests compare one
// string and catch a surplus member as well as a wrong one.
constexpr const char* kAccepted =
    R"({"ok":true,"receipt":{"attachments":["activity_log"],"received_at":"2026-03-07T14:05:09Z",)"
    R"("report_id":"QX-0123ABCD","retention_until":"2026-06-05T00:00:00+02:00"}})";

// The lambda keeps its own copy of total, so the maker can be called after this function has
// returned. Apart from that limit the client runs with the support settings; only the late-answer
// test shortens it, to 1 s.
ClientMaker plain_client(std::chrono::milliseconds total = 45s) {
    return [total] {
        http::ClientSettings settings = http::support_client_settings();
        settings.total_timeout = total;
        return http::testing::client_for_test(settings, true);
    };
}

// Starts from an ok answer and replaces its status, reason and headers. The reason phrase is the
// same for every status, so a reply can differ only through the status number, the headers or the
// body.
HttpAnswer answer(int status, std::string body, std::vector<std::string> headers = {}) {
    HttpAnswer scripted = test::ok_answer(std::move(body));
    scripted.status = status;
    scripted.reason = "Scripted";
    scripted.headers = std::move(headers);
    return scripted;
}

// The same id stands in draft.id, which a send is matched against, and in client_report_id, which
// travels to the server; change both together. The é takes two bytes in UTF-8, so byte and
// character counts of the report differ. created keeps its default here, and the Send fixture sets
// it.
SupportReportDraft draft_with(std::vector<ReportAttachment> attachments) {
    SupportReportDraft draft;
    draft.id = "0b7e2c9a-4f1d-4c3e-9a8b-1d2e3f405162";
    draft.report = json::Value::parse(
        R"({"client_report_id":"0b7e2c9a-4f1d-4c3e-9a8b-1d2e3f405162","description":"é x"})");
    draft.attachments = std::move(attachments);
    return draft;
}

// One attachment of each name, in the order the request must keep. The screenshot bytes need the
// explicit length 10: they hold a NUL as their ninth byte, and a string built from the bare
// literal would end before it.
SupportReportDraft full_draft() {
    return draft_with({
        {"activity_log", std::string(text_content_type), "10:00 started\n"},
        {"app_log", std::string(text_content_type), "[INFO] up"},
        {"settings", std::string(json_content_type), R"({"automations":[]})"},
        {"health", std::string(json_content_type), R"({"summaries":[]})"},
        {"screenshot", std::string(png_content_type), std::string("\x89PNG\r\n\x1a\n\0\xff", 10)},
    });
}

std::string text_of(const json::Value& reply) {
    return json::to_compact_text(reply);
}

// Gives each test its own server and an environment without proxies. env is declared before
// server, so it is set up first and destroyed last.
class Upload : public ::testing::Test {
protected:
    Upload() {
        for (const char* name :
             {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            env.unset(name);
        env.set("NO_PROXY", "127.0.0.1");
    }

    // Uploads directly, without the lock, lifetime and stored reply that the Send tests go
    // through.
    std::string upload(const SupportReportDraft& draft, ClientMaker client = plain_client()) {
        return text_of(upload_support_report(server.url(""), draft, client));
    }

    test::EnvGuard env;
    LocalHttpServer server;
};

TEST(AttachmentFileName, ExtensionByName) {
    EXPECT_EQ(attachment_file_name("activity_log"), "activity_log.txt");
    EXPECT_EQ(attachment_file_name("app_log"), "app_log.txt");
    EXPECT_EQ(attachment_file_name("settings"), "settings.json");
    EXPECT_EQ(attachment_file_name("health"), "health.json");
    EXPECT_EQ(attachment_file_name("screenshot"), "screenshot.png");
    // The name is matched with its case, and a name that is not known gets .txt: "Screenshot" does
    // not become a .png.
    EXPECT_EQ(attachment_file_name("Screenshot"), "Screenshot.txt");
}

// The parser does no trimming of its own: a blank before, after or inside the number makes the
// whole value unusable. Zero is a real value and differs from nullopt.
TEST(SupportRetryAfter, OnlyWholeSecondsWithAnOptionalPlus) {
    struct Case {
        std::string value;
        std::optional<std::uint64_t> seconds;
    };
    // 18446744073709551615 is the largest 64-bit value and still counts; one more gives nullopt
    // instead of wrapping to 0 or stopping at the maximum. The last two rows start with digits, so
    // a parser that stopped at the first bad byte would wrongly accept them as 12 and 1.
    const std::vector<Case> cases = {
        {"120", 120},
        {"+120", 120},
        {"0", 0},
        {"18446744073709551615", 18446744073709551615ULL},
        {"18446744073709551616", std::nullopt},
        {"+ 120", std::nullopt},
        {"1 20", std::nullopt},
        {"120 ", std::nullopt},
        {"\t120", std::nullopt},
        {"-1", std::nullopt},
        {"+", std::nullopt},
        {"", std::nullopt},
        {"Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt},
        {"12\x7f", std::nullopt},
        {"1\xc3\xa9", std::nullopt},
    };
    for (const Case& row : cases)
        EXPECT_EQ(support_retry_after(row.value), row.seconds) << row.value;
}

TEST(CheckReceipt, IdTimesAndAttachments) {
    // Changes one member of a valid receipt, so a refusal can come only from that member.
    const auto with = [](const char* key, json::Value value) {
        json::Value body = json::Value::parse(kReceipt);
        body[key] = std::move(value);
        return body;
    };
    EXPECT_TRUE(check_receipt(json::Value::parse(kReceipt)));
    EXPECT_TRUE(check_receipt(with("report_id", "QX-VWXYZ789")));
    // The names stand in another order than in the request, health before app_log, so the order in
    // a receipt does not matter. The line break inside the raw string is plain JSON white space.
    EXPECT_TRUE(check_receipt(with("attachments", json::Value::parse(
                                                      R"(["activity_log","health","app_log",
                                                      "settings","screenshot"])"))));
    // An id is QX- and exactly eight characters, in upper case, without I, L, O or U; seven or
    // nine characters are refused. Times need a zone, so 2026-03-07T14:05:09 fails, and so does a
    // bare date. The attachments must include activity_log and hold known names only. Values that
    // are not objects are refused without an exception.
    for (const json::Value& refused :
         {with("report_id", "QX-0123ABCI"), with("report_id", "qx-0123abcd"),
          with("report_id", "QX-0123ABC"), with("report_id", "QX-0123ABCDE"),
          with("report_id", "QX-0123ABCL"), with("report_id", "QX-0123ABCO"),
          with("report_id", "QX-0123ABCU"), with("report_id", "QY-0123ABCD"),
          with("received_at", "yesterday"), with("received_at", "2026-03-07T14:05:09"),
          with("retention_until", "2026-06-05"), with("attachments", json::Value::parse(R"([])")),
          with("attachments", json::Value::parse(R"(["app_log"])")),
          with("attachments", json::Value::parse(R"(["activity_log","other"])")),
          with("attachments", json::Value::parse(R"(["activity_log",1])")), with("report_id", 5),
          json::Value(nullptr), json::Value::parse("[]")})
        EXPECT_FALSE(check_receipt(refused)) << refused.dump();
    // An absent member takes another path than one with a wrong value, so it is checked on its
    // own.
    json::Value missing = json::Value::parse(kReceipt);
    missing.erase("retention_until");
    EXPECT_FALSE(check_receipt(missing));
}

TEST_F(Upload, RequestCarriesTheDocumentAndEveryAttachmentInOrder) {
    server.answer(answer(201, kReceipt));
    const SupportReportDraft draft = full_draft();
    // The base URL ends in several slashes, yet the request line checked below has exactly one
    // before v1: the upload has to strip them before it appends its path.
    ASSERT_EQ(text_of(upload_support_report(server.url("///"), draft, plain_client())), kAccepted);

    // An assertion that stops the test, because indexing an empty list below would be undefined.
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string head = server.requests()[0];
    EXPECT_TRUE(head.starts_with("POST /v1/support/reports HTTP/1.1\r\n")) << head;
    EXPECT_NE(head.find("User-Agent: Corvane/1.31.0+0 (linux)\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Content-Type: multipart/form-data; boundary="), std::string::npos);
    const std::string body = server.request_bodies()[0];
    // The length counts bytes, not characters, and its presence shows that the body went out with
    // a known size instead of in chunks.
    EXPECT_NE(head.find("Content-Length: " + std::to_string(body.size()) + "\r\n"),
              std::string::npos)
        << head;
    // The boundary is taken from the header and then used to split the body, so the test also
    // proves that the two agree.
    const auto boundary = test::multipart_boundary(head);
    ASSERT_TRUE(boundary);
    const auto parts = test::parse_multipart(body, *boundary);
    ASSERT_TRUE(parts);
    // Only the report part has no file name, which sets the document apart from the attachments.
    // Comparing the whole vector checks the order too, and the screenshot row shows that a NUL and
    // bytes above 0x7f arrive unchanged.
    const std::vector<test::ParsedPart> expected = {
        {"report", std::nullopt, "application/json", json::to_compact_text(draft.report)},
        {"activity_log", "activity_log.txt", "text/plain; charset=utf-8", "10:00 started\n"},
        {"app_log", "app_log.txt", "text/plain; charset=utf-8", "[INFO] up"},
        {"settings", "settings.json", "application/json", R"({"automations":[]})"},
        {"health", "health.json", "application/json", R"({"summaries":[]})"},
        {"screenshot", "screenshot.png", "image/png", std::string("\x89PNG\r\n\x1a\n\0\xff", 10)},
    };
    EXPECT_EQ(*parts, expected);
}

// An attachment the draft lacks leaves no empty part behind: two attachments and the report make 1
// + 2 = 3 parts. The answer is a 200 here, which is accepted just like the 201.
TEST_F(Upload, TwoAttachmentsMakeThreeParts) {
    server.answer(answer(200, kReceipt));
    EXPECT_EQ(upload(draft_with({{"activity_log", std::string(text_content_type), "a"},
                                 {"app_log", std::string(text_content_type), "b"}})),
              kAccepted);
    const auto parts = test::parse_multipart(server.request_bodies().at(0),
                                             *test::multipart_boundary(server.requests().at(0)));
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->size(), 3u);
    EXPECT_EQ((*parts)[0].name, "report");
    EXPECT_EQ((*parts)[1].name, "activity_log");
    EXPECT_EQ((*parts)[2].name, "app_log");
}

// Runs a table of answers through the upload. Replies chosen by the status carry
// retry_after_seconds, null when there is no usable value; response_invalid has no such member at
// all.
TEST_F(Upload, EveryAnswerHasItsReply) {
    // retry is pasted in as raw JSON, so "120" becomes a number and the default becomes a real
    // null, not a string.
    const auto refused = [](const char* code, const char* retry = "null") {
        return std::string(R"({"error":{"code":")") + code + R"(","retry_after_seconds":)" + retry +
               R"(},"ok":false})";
    };
    const std::string invalid = R"({"error":{"code":"response_invalid"},"ok":false})";
    // value is JSON text too, which is why the string values in the table carry their own quotes
    // inside the raw literal.
    const auto receipt_with = [](const char* key, const char* value) {
        json::Value body = json::Value::parse(kReceipt);
        body[key] = json::Value::parse(value);
        return json::to_compact_text(body);
    };
    json::Value without_member = json::Value::parse(kReceipt);
    without_member.erase("received_at");
    // Without a Content-Length the client cannot refuse this body in advance; it has to notice the
    // limit while reading.
    HttpAnswer endless = answer(200, std::string(4096, 'x'));
    endless.content_length = false;
    endless.endless_body = true;

    struct Case {
        std::string what;
        HttpAnswer scripted;
        std::string reply;
    };
    // The size check comes before the status: a 503 with 65,536 bytes is still reports_disabled,
    // but with 70,000 bytes it is response_invalid. A 302 is reported as server_error and its
    // Location is not followed. In the 429 rows the blank after the colon belongs to the header
    // syntax and is gone before the value is parsed, while the blank inside "+ 120" stays and
    // spoils it.
    const std::vector<Case> cases = {
        {"201", answer(201, kReceipt), kAccepted},
        {"200", answer(200, kReceipt), kAccepted},
        {"id with I", answer(201, receipt_with("report_id", R"("QX-0123ABCI")")), invalid},
        {"lower-case id", answer(201, receipt_with("report_id", R"("qx-0123abcd")")), invalid},
        {"10-byte id", answer(201, receipt_with("report_id", R"("QX-0123ABC")")), invalid},
        {"received_at not a time", answer(201, receipt_with("received_at", R"("yesterday")")),
         invalid},
        {"only app_log", answer(201, receipt_with("attachments", R"(["app_log"])")), invalid},
        {"an unknown name", answer(201, receipt_with("attachments", R"(["activity_log","other"])")),
         invalid},
        {"a member missing", answer(201, json::to_compact_text(without_member)), invalid},
        {"not json", answer(200, "not json"), invalid},
        {"400", answer(400, "{}"), refused("validation_failed")},
        {"415", answer(415, "{}"), refused("validation_failed")},
        {"413", answer(413, ""), refused("payload_too_large")},
        {"429", answer(429, "", {"Retry-After: 120"}), refused("rate_limited", "120")},
        {"429 +120", answer(429, "", {"retry-after: +120"}), refused("rate_limited", "120")},
        {"429 + 120", answer(429, "", {"Retry-After: + 120"}), refused("rate_limited")},
        {"429 1 20", answer(429, "", {"Retry-After: 1 20"}), refused("rate_limited")},
        {"429 date", answer(429, "", {"Retry-After: Wed, 21 Oct 2026 07:28:00 GMT"}),
         refused("rate_limited")},
        {"429 without", answer(429, ""), refused("rate_limited")},
        {"503", answer(503, "off", {"Retry-After: 60"}), refused("reports_disabled", "60")},
        {"204", answer(204, ""), refused("server_error")},
        {"302", answer(302, "", {"Location: /elsewhere"}), refused("server_error")},
        {"500", answer(500, "oops"), refused("server_error")},
        {"503 with 70,000 bytes", answer(503, std::string(70000, 'x')), invalid},
        {"65,536 bytes of 503", answer(503, std::string(65536, 'x')), refused("reports_disabled")},
        {"endless 200", endless, invalid},
    };
    // Each row gets its own server, so an answer that was left unused or is still being sent
    // cannot reach the next row.
    for (const Case& row : cases) {
        LocalHttpServer fresh;
        fresh.answer(row.scripted);
        EXPECT_EQ(text_of(upload_support_report(fresh.url(""), full_draft(), plain_client())),
                  row.reply)
            << row.what;
    }
}

// The table checks only the reply to an endless body; this test also measures how much of it was
// taken.
TEST_F(Upload, AnEndlessBodyIsReadOnlyToItsLimit) {
    HttpAnswer endless = answer(200, std::string(4096, 'x'));
    endless.content_length = false;
    endless.endless_body = true;
    server.answer(endless);
    EXPECT_EQ(upload(full_draft()), R"({"error":{"code":"response_invalid"},"ok":false})");
    // What the kernel buffers aside, the client stopped soon after the limit.
    EXPECT_LT(server.body_bytes_sent(), 16u * 1024 * 1024);
}

// Three ways to get no answer must give the same reply: a refused connection, a time limit that
// runs out and a connection closed early.
TEST_F(Upload, NoAnswerIsANetworkFailure) {
    const std::string network = R"({"error":{"code":"network"},"ok":false})";
    // Nothing listens on a freed port.
    const int port = test::unused_local_port();
    ASSERT_GT(port, 0);
    EXPECT_EQ(text_of(upload_support_report("http://127.0.0.1:" + std::to_string(port),
                                            full_draft(), plain_client())),
              network);

    // The answer itself is valid and comes after 3 s, so only the 1 s limit of this client turns
    // it into a failure; with the default of 45 s it would be accepted.
    HttpAnswer late = answer(201, kReceipt);
    late.before_headers = 3s;
    server.answer(late);
    EXPECT_EQ(upload(full_draft(), plain_client(1s)), network);

    // A second server, since the fixture's one may still be holding back its late answer.
    LocalHttpServer closing;
    HttpAnswer closed;
    closed.close_without_answer = true;
    closing.answer(closed);
    EXPECT_EQ(text_of(upload_support_report(closing.url(""), full_draft(), plain_client())),
              network);
}

// A client that cannot be made is told apart from a network failure, and the upload ends before
// anything reaches the server.
TEST_F(Upload, NoClientIsUnavailable) {
    const ClientMaker failing = [] { return common::Result<http::HttpClient>(common::fail("no")); };
    EXPECT_EQ(upload(full_draft(), failing), R"({"error":{"code":"unavailable"},"ok":false})");
    EXPECT_TRUE(server.requests().empty());
}

// Leaves out the client argument, so the default maker is used. This is a plain TEST without the
// fixture and therefore clears the proxies itself.
TEST(UploadOverTls, TheProductionClientTrustsTheSystemStore) {
    static const test::TestCa ca;
    test::EnvGuard env;
    // Has to be set before the upload makes its client: the certificate of the local server is
    // trusted only through this CA file.
    env.set("SSL_CERT_FILE", ca.ca_file().string());
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        env.unset(name);
    env.set("NO_PROXY", "127.0.0.1");
    LocalHttpServer server(ca.server());
    server.answer(answer(201, kReceipt));
    EXPECT_EQ(text_of(upload_support_report(server.url("/"), full_draft())), kAccepted);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(server.requests()[0].starts_with("POST /v1/support/reports "));
}

// The send of the one draft over a manual clock.
class Send : public Upload {
protected:
    // Puts a fresh draft in place, created at the clock's present time. The outer dereference
    // reaches the guard and the inner one the optional draft; the guard is a temporary, so the
    // lock is free again at the end of that statement.
    Send() {
        // Time then moves only through advance, which lets the lifetime tests hit the limit to the
        // nanosecond.
        clock.set_auto_advance(false);
        SupportReportDraft draft = full_draft();
        draft.created = clock.now_mono();
        **reports.lock() = std::move(draft);
    }

    // The default id is that of full_draft, so a bare send() always names the stored draft.
    std::string send(const std::string& id = "0b7e2c9a-4f1d-4c3e-9a8b-1d2e3f405162") {
        return text_of(
            send_support_report_draft(id, reports, clock, server.url(""), plain_client()));
    }

    common::FakeClock clock;
    SupportReports reports;
};

// The id differs from the stored one only in its last digit, 3 instead of 2. A wrong id and an
// empty slot give the same reply, so the caller cannot tell which it was.
TEST_F(Send, MissingOrOtherDraft) {
    EXPECT_EQ(send("0b7e2c9a-4f1d-4c3e-9a8b-1d2e3f405163"),
              R"({"error":{"code":"draft_missing"},"ok":false})");
    (**reports.lock()).reset();
    EXPECT_EQ(send(), R"({"error":{"code":"draft_missing"},"ok":false})");
    EXPECT_TRUE(server.requests().empty());
}

// A send must not wait for the lock: the holder lets go only after send() has returned, so a send
// that waited would hang this test.
TEST_F(Send, HeldOrBrokenLockIsBusy) {
    const std::string busy = R"({"error":{"code":"busy"},"ok":false})";
    {
        // taken proves that the other thread has the lock before the send starts; release keeps it
        // there until the reply has been checked.
        std::promise<void> taken;
        std::promise<void> release;
        std::thread holder([&] {
            auto guard = reports.lock();
            taken.set_value();
            release.get_future().wait();
        });
        taken.get_future().wait();
        EXPECT_EQ(send(), busy);
        release.set_value();
        holder.join();
    }
    // The exception destroys the guard while the stack unwinds, which marks the lock as broken.
    // The next send is busy although nobody holds the lock any more.
    try {
        auto guard = reports.lock();
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(send(), busy);
    EXPECT_TRUE(server.requests().empty());
}

// Only one answer is scripted, so the second and third replies have to come from the result stored
// in the draft.
TEST_F(Send, AnAcceptedSendIsRepeatedWithoutARequest) {
    server.answer(answer(201, kReceipt));
    EXPECT_EQ(send(), kAccepted);
    EXPECT_EQ(send(), kAccepted);
    // The draft is now 82,801 s old and past its lifetime, yet the stored reply still comes back:
    // it is looked up before the age is checked.
    clock.advance(82800s + 1s);
    EXPECT_EQ(send(), kAccepted);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(Send, LifetimeEndsAfter82800Seconds) {
    server.answer(answer(201, kReceipt));
    // The limit is 23 hours. One nanosecond more is already too old, and no request may go out.
    clock.advance(82800s + 1ns);
    EXPECT_EQ(send(), R"({"error":{"code":"draft_expired"},"ok":false})");
    EXPECT_TRUE(server.requests().empty());

    (**reports.lock())->created = clock.now_mono() - 82800s;
    // Expiry leaves the draft in its slot, so its creation time could be rewritten above. It now
    // lies 1 ns after the first one, which makes the age exactly 82,800 s, and that still counts
    // as alive.
    EXPECT_EQ(send(), kAccepted);
}

// The two answers are given out in the order they were scripted: the 500 to the first send, the
// 201 to the retry.
TEST_F(Send, AFailedSendKeepsTheDraftForARetryWithTheSameId) {
    server.answer(answer(500, "down"));
    server.answer(answer(201, kReceipt));
    EXPECT_EQ(send(), R"({"error":{"code":"server_error","retry_after_seconds":null},"ok":false})");
    // A failure is not stored; otherwise the retry would repeat it without a request.
    EXPECT_FALSE((**reports.lock())->send_result);
    EXPECT_EQ(send(), kAccepted);
    ASSERT_EQ(server.request_bodies().size(), 2u);
    const auto requests = server.requests();
    const auto bodies = server.request_bodies();
    for (std::size_t i = 0; i < 2; ++i) {
        // Each body is split with the boundary of its own request, as the two need not be equal.
        // Part 0 is the report.
        const auto parts = test::parse_multipart(bodies[i], *test::multipart_boundary(requests[i]));
        ASSERT_TRUE(parts);
        EXPECT_EQ(json::Value::parse(parts->at(0).content).at("client_report_id"),
                  "0b7e2c9a-4f1d-4c3e-9a8b-1d2e3f405162");
    }
}

}  // namespace
}  // namespace corvane::support_reports
