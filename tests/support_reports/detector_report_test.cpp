// The automatic detector-fallback report over a real store, scripted device, system, back-end and
// health sources, a manual-sleep clock and a scripted server on 127.0.0.1: the gate and its
// settings, the key, the tries, the record of a success, the thread, and the report's content.

#include "support_reports/detector_report.hpp"

#include <chrono>
#include <future>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <pthread.h>

#include "common/log_capture.hpp"
#include "engine/engine_fixture.hpp"
#include "http/testing.hpp"
#include "support/env_guard.hpp"
#include "support/local_http_server.hpp"
#include "support/multipart.hpp"
#include "vision/backend_report.hpp"

namespace corvane::support_reports {
namespace {

using namespace std::chrono_literals;
using common::LogLevel;
using test::HttpAnswer;

// The log target under which the tests expect the report's messages.
constexpr const char* kTarget = "app_lib::support_reports";
constexpr const char* kReceipt =
    R"({"report_id":"QX-0123ABCD","received_at":"2026-03-07T14:05:09Z",)"
    R"("retention_until":"2026-06-05T00:00:00+02:00","attachments":["activity_log"]})";
// The digits and the colon are there for the key, which drops digits and everything from the first
// colon on.
constexpr const char* kBudgetReason = "model too slow at start-up (median 912 ms): more";

HttpAnswer answer(int status, std::string body) {
    HttpAnswer scripted = test::ok_answer(std::move(body));
    scripted.status = status;
    scripted.reason = "Scripted";
    return scripted;
}

// The reason decides the key, so tests pass different texts before the colon to get separate
// reports. The empty startup object has no sha, which the key shows as "-".
json::Value budget_record(std::string reason = kBudgetReason) {
    json::Value record = json::Value::object();
    record["stage"] = "budget";
    record["reason"] = std::move(reason);
    record["budget_ms"] = 800;
    record["startup"] = json::Value::object();
    return record;
}

// Replaces the sources a report reads with scripted ones that a test may change before sending.
// Members are built in the order declared, so the store and the server exist before the
// constructor body wires them into the parts.
class DetectorReport : public ::testing::Test {
protected:
    DetectorReport() {
        // A proxy set on the machine could take the requests meant for the local server, so those
        // variables go together with the ones redaction reads.
        for (const char* name :
             {"HOME", "USERPROFILE", "APPDATA", "LOCALAPPDATA", "USER", "USERNAME", "http_proxy",
              "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            env.unset(name);
        env.set("NO_PROXY", "127.0.0.1");
        // The keys tried in this run and the back-end report outlive a single fixture, so both are
        // cleared here and again in the destructor; otherwise one test's key would block the next
        // test's report.
        reset_detector_report_state_for_test();
        vision::reset_vision_backend_report_for_test();
        parts.database = engines.database;
        parts.clock = engines.clock;
        parts.log_file = engines.files.dir / "Corvane.log";
        parts.config_file = engines.files.dir / "config.yaml";
        parts.base = server.url("");
        parts.make_client = [] {
            return http::testing::client_for_test(http::support_client_settings(), true);
        };
        // Captures the fixture, not the value, so a test can change or reset the device after
        // construction. An empty one acts as a failed lookup.
        parts.resolve_device = [this](std::string_view) -> common::Result<std::string> {
            if (!device)
                return common::fail("No ADB devices found.");
            return *device;
        };
        // Any property other than the model answers "14", which the tests expect as the Android
        // version.
        parts.read_device_prop = [](std::string_view, std::string_view name) {
            return std::optional<std::string>(name == "ro.product.model" ? "Pixel 7" : "14");
        };
        parts.system_report = [] { return json::Value::parse(R"({"os":"Debian"})"); };
        parts.backend_report = [] { return json::Value::parse(R"({"active":"legacy"})"); };
        parts.health_snapshot = [this] { return health; };
    }
    ~DetectorReport() override {
        reset_detector_report_state_for_test();
        vision::reset_vision_backend_report_for_test();
    }

    // Runs the whole report on the calling thread and returns its outcome text, so a test can look
    // at the server and the store right afterwards.
    std::string send(json::Value record = budget_record()) {
        return send_detector_fallback_report(parts, std::move(record));
    }

    // Whole seconds since the epoch on the fixture's clock, the unit in which sent keys are
    // stored.
    std::int64_t now() const {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   engines.clock->now_wall().time_since_epoch())
            .count();
    }

    // The parts of the n-th request.
    std::vector<test::ParsedPart> parts_of(std::size_t n) const {
        // Heads and bodies are two lists in request order, and the boundary needed to split a body
        // is in the head of the same index.
        const auto heads = server.requests();
        const auto bodies = server.request_bodies();
        const auto parsed =
            test::parse_multipart(bodies.at(n), *test::multipart_boundary(heads.at(n)));
        // A body that cannot be parsed gives an empty list, so taking its first part then throws
        // and fails the test.
        return parsed ? *parsed : std::vector<test::ParsedPart>{};
    }
    // Relies on the report document being the first part; attachments come after it.
    json::Value document_of(std::size_t n) const {
        return json::Value::parse(parts_of(n).at(0).content);
    }

    test::EnvGuard env;
    engine::testing::EngineFixture engines;
    test::LocalHttpServer server;
    DetectorReportParts parts;
    // An address with a port makes the report call the transport "network"; a plain serial makes
    // it "usb".
    std::optional<std::string> device = std::string("192.168.1.20:5555");
    std::optional<std::string> health = std::string(R"({"summaries":[{"day":"2026-08-25"}]})");
};

TEST(ReportKey, FromTheRecordAsHandedOver) {
    struct Case {
        const char* record;
        std::string key;
    };
    // The key joins sha, version, stage and reason with bars. In the first row the reason is cut
    // before the colon and loses 912, which leaves two blanks before "ms". A sha that is missing
    // or not text becomes "-", but an empty one stays empty; a missing stage is "-" and a missing
    // reason is empty.
    const std::vector<Case> cases = {
        {R"({"stage":"budget","reason":"model too slow at start-up (median 912 ms): more"})",
         "-|1.31.0+0|budget|model too slow at start-up (median  ms)"},
        {R"({})", "-|1.31.0+0|-|"},
        {R"({"stage":5,"reason":null,"startup":{"sha":7}})", "-|1.31.0+0|-|"},
        {R"({"stage":"runtime","reason":"slow","startup":{"sha":""}})", "|1.31.0+0|runtime|slow"},
        {R"({"stage":"s","reason":"r","startup":{"sha":"ab12"}})", "ab12|1.31.0+0|s|r"},
        {R"({"stage":"s","reason":"no colon 1 2 3"})", "-|1.31.0+0|s|no colon   "},
        {R"({"stage":"s","reason":"é:x"})", "-|1.31.0+0|s|é"},
    };
    for (const Case& row : cases)
        EXPECT_EQ(report_key(json::Value::parse(row.record)), row.key) << row.record;

    const auto key_of = [](const std::string& reason) { return report_key(budget_record(reason)); };
    // Without their digits both reasons read "took  ms", so a changing measurement does not make a
    // new key.
    EXPECT_EQ(key_of("took 912 ms"), key_of("took 1044 ms"));
    EXPECT_EQ(key_of("a: x"), key_of("a: y"));
    // Without 123 the text has 90 letters and is cut to 80: 45 a and 35 b. Cutting before dropping
    // the digits would leave only 32 b.
    const std::string long_reason = std::string(45, 'a') + "123" + std::string(45, 'b') + ": z";
    EXPECT_EQ(key_of(long_reason),
              "-|1.31.0+0|budget|" + std::string(45, 'a') + std::string(35, 'b'));
}

TEST(DetectorReportOutcome, FromTheLastReply) {
    // A success without a receipt or id still counts as sent and shows "?"; a failure without an
    // error code reads "unknown".
    EXPECT_EQ(detector_report_outcome(
                  json::Value::parse(R"({"ok":true,"receipt":{"report_id":"QX-0123ABCD"}})")),
              "Report QX-0123ABCD sent");
    EXPECT_EQ(detector_report_outcome(json::Value::parse(R"({"ok":true,"receipt":{}})")),
              "Report ? sent");
    EXPECT_EQ(detector_report_outcome(json::Value::parse(R"({"ok":true})")), "Report ? sent");
    EXPECT_EQ(detector_report_outcome(
                  json::Value::parse(R"({"ok":false,"error":{"code":"server_error"}})")),
              "Report not sent: server_error");
    EXPECT_EQ(detector_report_outcome(json::Value::parse(R"({"ok":false,"error":{}})")),
              "Report not sent: unknown");
    EXPECT_EQ(detector_report_outcome(json::Value::parse(R"({"ok":false})")),
              "Report not sent: unknown");
}

TEST_F(DetectorReport, OnlyFalseSwitchesReportsOff) {
    engines.store("detector_auto_report", false);
    EXPECT_EQ(send(), "Automatic reports are off");
    EXPECT_TRUE(server.requests().empty());
    // The key was not taken: the same fallback goes on once reports are on again.
    engines.store("detector_auto_report", true);
    // This one scripted answer serves this send and the three in the loop below.
    server.answer(answer(201, kReceipt));
    EXPECT_EQ(send(), "Report QX-0123ABCD sent");

    for (const char* value : {"\"false\"", "0", "null"}) {
        // Two things can hold a key back, the list of this run and the stored times, so both are
        // cleared before each value.
        reset_detector_report_state_for_test();
        engines.store("detector_reports_sent", json::Value::object());
        // The text "false", the number 0 and null all leave reports on; only the boolean turns
        // them off.
        engines.store("detector_auto_report", json::Value::parse(value));
        EXPECT_EQ(send(), "Report QX-0123ABCD sent") << value;
    }
}

TEST_F(DetectorReport, AKeyIsTriedOncePerRun) {
    server.answer(answer(400, "{}"));
    EXPECT_EQ(send(budget_record("slow: first")), "Report not sent: validation_failed");
    // Both reasons are "slow" before the colon and so share a key. The refused first try has used
    // it up, and no second request goes out.
    EXPECT_EQ(send(budget_record("slow: second")), "Already tried this run");
    EXPECT_EQ(server.requests().size(), 1u);

    engines.store("detector_reports_sent", json::Value{{report_key(budget_record("late")), now()}});
    // Being turned away for the week also takes the key for this run, so the same call on the next
    // line gets the other answer.
    EXPECT_EQ(send(budget_record("late")), "Already reported this week");
    EXPECT_EQ(send(budget_record("late")), "Already tried this run");
}

TEST_F(DetectorReport, AWeekAfterASuccessTheKeyIsSentAgain) {
    server.answer(answer(201, kReceipt));
    const std::string key = report_key(budget_record());
    struct Case {
        const char* what;
        json::Value stored;
        std::string outcome;
    };
    // A week is 604,800 s and the key is free again at exactly that age. A time in the future
    // still blocks, while values that are not integers count as no entry. The lowest time is there
    // because subtracting it from the present would overflow 64 bits.
    const std::vector<Case> cases = {
        {"604,799 s ago", json::json_signed(now() - 604799), "Already reported this week"},
        {"604,800 s ago", json::json_signed(now() - 604800), "Report QX-0123ABCD sent"},
        {"in the future", json::json_signed(now() + 3600), "Already reported this week"},
        {"a float", json::Value(1.5), "Report QX-0123ABCD sent"},
        {"a text", json::Value("x"), "Report QX-0123ABCD sent"},
        {"the lowest time", json::json_signed(std::numeric_limits<std::int64_t>::min()),
         "Report QX-0123ABCD sent"},
    };
    for (const Case& row : cases) {
        // Without this the rows after the first would stop at the check for this run and never
        // reach the stored time.
        reset_detector_report_state_for_test();
        engines.store("detector_reports_sent",
                      json::Value{{key, json::clone_json_value(row.stored)}});
        EXPECT_EQ(send(), row.outcome) << row.what;
    }
    // The last write kept only the fresh key at the gate's time.
    EXPECT_EQ(engines.stored("detector_reports_sent"),
              "{\"" + key + "\":" + std::to_string(now()) + "}");
}

TEST_F(DetectorReport, ASuccessRecordsTheKeyAndPrunesOldOnes) {
    server.answer(answer(201, kReceipt));
    json::Value sent = json::Value::object();
    // Exactly a week old is already too old to keep; the entry with a text as its time goes as
    // well.
    sent["week old"] = json::json_signed(now() - 604800);
    sent["fresh"] = json::json_signed(now() - 10);
    sent["text"] = "x";
    engines.store("detector_reports_sent", sent);
    // Taken before sending, because the time stored is that of the gate.
    const std::int64_t gate = now();
    EXPECT_EQ(send(), "Report QX-0123ABCD sent");
    const std::string key = report_key(budget_record());
    // Keys are written in ascending order, so the report's key, which starts with "-", comes
    // before "fresh".
    EXPECT_EQ(engines.stored("detector_reports_sent"),
              "{\"" + key + "\":" + std::to_string(gate) +
                  ",\"fresh\":" + std::to_string(gate - 10) + "}");
}

TEST_F(DetectorReport, TriesFollowTheReplyCodes) {
    struct Case {
        const char* what;
        std::vector<HttpAnswer> answers;
        std::size_t tries;
        std::chrono::seconds slept;
        std::string outcome;
    };
    // One retry costs 30 s and two cost 150 s, so the second wait is 120 s. Of the server errors
    // here 503 is the exception: it means reports are disabled and is not tried again.
    const std::vector<Case> cases = {
        {"refused", {answer(400, "{}")}, 1, 0s, "Report not sent: validation_failed"},
        {"server errors",
         {answer(500, ""), answer(502, ""), answer(504, "")},
         3,
         150s,
         "Report not sent: server_error"},
        {"rate limited, then accepted",
         {answer(429, ""), answer(201, kReceipt)},
         2,
         30s,
         "Report QX-0123ABCD sent"},
        {"disabled", {answer(503, "")}, 1, 0s, "Report not sent: reports_disabled"},
    };
    for (const Case& row : cases) {
        reset_detector_report_state_for_test();
        engines.store("detector_reports_sent", json::Value::object());
        // A server of its own gives each row its own script and a request count from zero.
        test::LocalHttpServer fresh;
        for (const HttpAnswer& scripted : row.answers)
            fresh.answer(scripted);
        parts.base = fresh.url("");
        // The clock adds up the sleeps of all rows, so only the difference belongs to this one.
        const auto slept_before = engines.clock->slept();
        EXPECT_EQ(send(), row.outcome) << row.what;
        EXPECT_EQ(fresh.requests().size(), row.tries) << row.what;
        EXPECT_EQ(engines.clock->slept() - slept_before, row.slept) << row.what;
        // Every try is the same report.
        std::set<std::string> documents;
        const auto heads = fresh.requests();
        const auto bodies = fresh.request_bodies();
        for (std::size_t i = 0; i < heads.size(); ++i) {
            // Names and contents are compared after parsing, which leaves the multipart boundary
            // out; a set of one text then shows that each retry repeated the first report.
            const auto parsed =
                test::parse_multipart(bodies[i], *test::multipart_boundary(heads[i]));
            ASSERT_TRUE(parsed);
            std::string all;
            for (const test::ParsedPart& part : *parsed)
                all += part.name + "=" + part.content + ";";
            documents.insert(all);
        }
        EXPECT_EQ(documents.size(), 1u) << row.what;
    }
}

TEST_F(DetectorReport, WithoutARandomReportIdNothingIsSent) {
    // Stands in for a random source that fails, so no report id can be made.
    parts.random_bytes = [](std::span<std::uint8_t>) -> common::Result<void> {
        return common::fail(std::string("getrandom failed"));
    };
    // A 201 is ready, so a request sent by mistake would succeed and show up in the outcome and
    // the count.
    server.answer(answer(201, R"({"report_id":"r1"})"));
    EXPECT_EQ(send(), "Report not sent: no report id (getrandom failed)");
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(engines.clock->slept(), 0s);
    // The key must not be stored as sent, or it would be held back for a week without a report.
    EXPECT_EQ(engines.stored("detector_reports_sent").find(report_key(budget_record())),
              std::string::npos);
}

TEST_F(DetectorReport, NoAnswerIsTriedThreeTimes) {
    // No server is expected on this port, so connecting fails. The waits are the same 30 s and 120
    // s as after server errors.
    parts.base = "http://127.0.0.1:1";
    EXPECT_EQ(send(), "Report not sent: network");
    EXPECT_EQ(engines.clock->slept(), 150s);
}

TEST_F(DetectorReport, TheThreadLogsAndStoresItsOutcome) {
    common::LogCapture log;
    // The outcome is written into the stored back-end report, so there has to be one first.
    vision::store_backend_report(vision::VisionBackendReport{});
    server.answer(answer(201, kReceipt));
    // Called directly, without a thread, so the log and the stored outcome are complete when it
    // returns.
    detector_report_thread_main(parts, budget_record());
    EXPECT_TRUE(log.contains(LogLevel::info, kTarget,
                             "[support] Detector fallback report: Report QX-0123ABCD sent"));
    EXPECT_EQ(vision::vision_backend_report().at("report"), "Report QX-0123ABCD sent");

    // Spawned: the thread's own name, the same record.
    reset_detector_report_state_for_test();
    std::promise<std::string> named;
    // Runs the body first and reads the name afterwards on the same thread, so the test sees the
    // name the body gave itself.
    parts.starter = [&named](std::function<void()> body) -> common::Result<std::thread> {
        return std::thread([body = std::move(body), &named] {
            body();
            // Linux allows 16 bytes with the terminator, which "detector-report" with its 15
            // characters just fills.
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            named.set_value(name);
        });
    };
    // Switched off, the run gives a different outcome from the one stored above, which shows that
    // the spawned thread replaced it.
    engines.store("detector_auto_report", false);
    spawn_detector_fallback_report(parts, budget_record());
    // The promise is fulfilled after the body ends, so the outcome is stored by the time the next
    // line reads it.
    EXPECT_EQ(named.get_future().get(), "detector-report");
    EXPECT_EQ(vision::vision_backend_report().at("report"), "Automatic reports are off");
}

TEST_F(DetectorReport, ARefusingStarterIsLoggedAndStoresNothing) {
    common::LogCapture log;
    vision::store_backend_report(vision::VisionBackendReport{});
    parts.starter = engine::testing::failing_starter("no threads left");
    spawn_detector_fallback_report(parts, budget_record());
    EXPECT_TRUE(log.contains(LogLevel::warn, kTarget,
                             "[support] Could not start the detector fallback report: "
                             "no threads left"));
    // A thread that never ran leaves the member as null, as in a freshly stored report.
    EXPECT_TRUE(vision::vision_backend_report().at("report").is_null());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(DetectorReport, TheReportCarriesTheDetectorsLinesSettingsAndHealth) {
    engines.store("adb_device", "192.168.1.20:5555");
    engines.store("poll_interval", 1.5);
    std::string log = "[INFO] started\r\n";
    for (int i = 0; i < 250; ++i)
        log += "[vision] line " + std::to_string(i) + "\r\n";
    log += "[support] last";
    engines.files.dir.write("Corvane.log", log);
    json::Value record = budget_record();
    // The frame of the runtime member comes back as the device's capture size.
    record["runtime"] = json::Value{{"frame", "1080x2400"}};
    server.answer(answer(201, kReceipt));
    // Fatal on failure, since the checks below need the first request to exist.
    ASSERT_EQ(send(std::move(record)), "Report QX-0123ABCD sent");

    const auto sent = parts_of(0);
    std::vector<std::string> names;
    for (const test::ParsedPart& part : sent)
        names.push_back(part.name);
    EXPECT_EQ(names, (std::vector<std::string>{"report", "activity_log", "settings", "health"}));
    std::string expected_lines;
    for (int i = 51; i < 250; ++i)
        expected_lines += "[vision] line " + std::to_string(i) + "\n";
    expected_lines += "[support] last";
    EXPECT_EQ(sent[1].content, expected_lines);
    const json::Value settings = json::Value::parse(sent[2].content);
    // The serial is in the store but left out of the settings, while the poll interval stays.
    EXPECT_FALSE(settings.contains("adb_device"));
    EXPECT_EQ(settings.at("poll_interval"), 1.5);
    EXPECT_EQ(sent[3].content, *health);

    const json::Value document = json::Value::parse(sent[0].content);
    EXPECT_EQ(document.at("description"),
              "Automatic report: AI model detection fell back to the legacy detectors.\n"
              "Stage: budget\nReason: " +
                  std::string(kBudgetReason));
    EXPECT_TRUE(document.at("contact_email").is_null());
    EXPECT_EQ(document.at("consent"),
              json::Value::parse(R"({"contact":false,"screenshot":false})"));
    EXPECT_EQ(document.at("app").at("locale"), "");
    EXPECT_EQ(document.at("device"),
              json::Value::parse(R"({"adb_serial":null,"android_version":"14",)"
                                 R"("capture_size":"1080x2400","emulator":null,)"
                                 R"("model":"Pixel 7","transport":"network"})"));
    // The diagnostics are JSON text inside a string member, so they are parsed a second time.
    const json::Value diagnostics =
        json::Value::parse(document.at("diagnostics_summary").get<std::string>());
    EXPECT_EQ(diagnostics.at("system"), json::Value::parse(R"({"os":"Debian"})"));
    EXPECT_EQ(diagnostics.at("vision"), json::Value::parse(R"({"active":"legacy"})"));
    EXPECT_EQ(diagnostics.at("stage"), "budget");
    // Indented, two blanks a level.
    EXPECT_NE(document.at("diagnostics_summary").get<std::string>().find("\n  \"budget_ms\": 800"),
              std::string::npos);
}

TEST_F(DetectorReport, MissingSourcesLeaveMembersNullAndAttachmentsOut) {
    device.reset();
    health.reset();
    parts.log_file.reset();
    server.answer(answer(201, kReceipt));
    ASSERT_EQ(send(json::Value::object()), "Report QX-0123ABCD sent");
    const auto sent = parts_of(0);
    // Missing health text drops its attachment, while a missing log still gives an activity log
    // with a fixed sentence.
    ASSERT_EQ(sent.size(), 3u);  // report, activity_log, settings
    EXPECT_EQ(sent[1].content, "No detector log lines.");
    EXPECT_EQ(sent[2].name, "settings");
    const json::Value document = json::Value::parse(sent[0].content);
    EXPECT_EQ(document.at("description"),
              "Automatic report: AI model detection fell back to the legacy detectors.\n"
              "Stage: unknown\nReason: unknown");
    EXPECT_EQ(document.at("device"),
              json::Value::parse(R"({"adb_serial":null,"android_version":null,)"
                                 R"("capture_size":null,"emulator":null,"model":null,)"
                                 R"("transport":"unknown"})"));

    // A log without a matching line, and a USB serial.
    reset_detector_report_state_for_test();
    device = "R58M123ABC";
    // The log exists this time, but the tag in capitals does not match, so the same fixed sentence
    // is sent.
    parts.log_file = engines.files.dir.write("Corvane.log", "[INFO] nothing\n[VISION] no\n");
    ASSERT_EQ(send(), "Report QX-0123ABCD sent");
    EXPECT_EQ(parts_of(1)[1].content, "No detector log lines.");
    EXPECT_EQ(document_of(1).at("device").at("transport"), "usb");
}

TEST_F(DetectorReport, TheDiagnosticsAreCutAt16KiB) {
    json::Value record = budget_record();
    // Long enough to push the diagnostics over the limit on its own.
    record["frames"] = std::string(20000, 'f');
    server.answer(answer(201, kReceipt));
    ASSERT_EQ(send(std::move(record)), "Report QX-0123ABCD sent");
    const std::string diagnostics = document_of(0).at("diagnostics_summary").get<std::string>();
    // The 12 bytes are the line feed and the 11 characters of the marker. The total of 16,364
    // stays under 16 KiB, and the cut text is no longer complete JSON, so it is checked as plain
    // text.
    EXPECT_EQ(diagnostics.size(), 16352u + 12u);
    EXPECT_TRUE(diagnostics.ends_with("\n[truncated]"));
}

TEST_F(DetectorReport, AnEngineHeldElsewhereOrAbsentGivesNoAutomations) {
    engine::SharedEngine shared = engine::share_engine(engines.build());
    parts.engine = shared;
    server.answer(answer(201, kReceipt));
    // The three reasons differ before the colon, so each send has its own key.
    ASSERT_EQ(send(budget_record("free: a")), "Report QX-0123ABCD sent");
    EXPECT_FALSE(document_of(0).at("automations").empty());

    reset_detector_report_state_for_test();
    std::promise<void> taken;
    std::promise<void> release;
    // Holds the engine's lock on another thread until told to let go, as a busy engine would.
    std::thread holder([&] {
        auto guard = shared->lock();
        taken.set_value();
        release.get_future().wait();
    });
    // Waits until the lock is really taken; otherwise the send could get it first and report
    // automations.
    taken.get_future().wait();
    // Must return while the lock is held, so it cannot wait for the engine. The check is not fatal
    // because leaving the test here would destroy a thread that is still joinable.
    EXPECT_EQ(send(budget_record("held: b")), "Report QX-0123ABCD sent");
    release.set_value();
    holder.join();
    EXPECT_EQ(document_of(1).at("automations"), json::Value::object());

    reset_detector_report_state_for_test();
    parts.engine.reset();
    EXPECT_EQ(send(budget_record("none: c")), "Report QX-0123ABCD sent");
    EXPECT_EQ(document_of(2).at("automations"), json::Value::object());
}

TEST_F(DetectorReport, NoSerialAddressOrMailLeaves) {
    env.set("HOME", "/home/ana");
    env.set("USER", "ana");
    engines.store("adb_device", "192.168.1.20:5555");
    engines.files.dir.write("config.yaml",
                            "adb_device: 192.168.1.20:5555\napi_token: cfg-tok-777\n");
    // Both lines carry a tag, so they are picked for the activity log and must pass through
    // redaction.
    engines.files.dir.write("Corvane.log",
                            "[vision] device 192.168.1.20:5555 mail ana@example.com\n"
                            "[support] password=hunter2 /home/ana/m.onnx ana's run\n");
    // The reason goes into the description as well as the diagnostics, so it has to be redacted in
    // both.
    json::Value record = budget_record("failed at /home/ana/x on 192.168.1.20:5555");
    record["token"] = "tk-9";
    record["serial"] = "192.168.1.20:5555";
    server.answer(answer(201, kReceipt));
    ASSERT_EQ(send(std::move(record)), "Report QX-0123ABCD sent");
    // Searches the raw body, which covers the document and each attachment at once.
    const std::string body = server.request_bodies().at(0);
    for (const char* secret : {"192.168.1.20", "ana@example.com", "hunter2", "cfg-tok-777", "tk-9",
                               "/home/ana", "ana's"})
        EXPECT_EQ(body.find(secret), std::string::npos) << secret;
}

}  // namespace
}  // namespace corvane::support_reports
