// The health preview and the support-report commands through the dispatcher, over the device
// world (a real store, the fake adb with one device, recording dialogs), an engine of scripted
// automations, health counters and a report service of the test's own over TLS: the replies, the
// argument rejections, the shared lock, and what of the user's secrets leaves in a saved file, a
// sent report and an automatic one.

#include "commands/support_commands.hpp"

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "commands/device_fixture.hpp"
#include "engine/engine_fixture.hpp"
#include "engine/registry.hpp"
#include "health/health_counters.hpp"
#include "http/clients.hpp"
#include "support/env_guard.hpp"
#include "support/fake_adb/simulated_device.hpp"
#include "support/local_http_server.hpp"
#include "support/multipart.hpp"
#include "support/test_ca.hpp"
#include "support_reports/detector_report.hpp"
#include "support_reports/drafts.hpp"

namespace corvane::commands {
namespace {

using namespace std::chrono_literals;
using test::HttpAnswer;
using testing::DeviceFixture;

// The receipt as the service sends it, with its own key order.
constexpr const char* kReceipt =
    R"({"report_id":"QX-0123ABCD","received_at":"2026-03-07T14:05:09Z",)"
    R"("retention_until":"2026-06-05T00:00:00+02:00","attachments":["activity_log","app_log"]})";
// The same receipt inside the command's reply. Compact text puts keys in sorted order, so
// attachments comes before received_at here.
constexpr const char* kAccepted =
    R"({"ok":true,"receipt":{"attachments":["activity_log","app_log"],)"
    R"("received_at":"2026-03-07T14:05:09Z","report_id":"QX-0123ABCD",)"
    R"("retention_until":"2026-06-05T00:00:00+02:00"}})";
constexpr const char* kSerial = "192.168.1.20:5555";

// Built on first use and shared by all tests in the process. The server's certificate and the
// client's trust file must come from this one authority, or the TLS handshake would fail.
const test::TestCa& test_ca() {
    static const test::TestCa ca;
    return ca;
}

// Starts from the standard good answer and replaces status, reason and headers. Headers are
// complete "name: value" lines, and the given list replaces whatever was there.
HttpAnswer answer(int status, std::string body, std::vector<std::string> headers = {}) {
    HttpAnswer scripted = test::ok_answer(std::move(body));
    scripted.status = status;
    scripted.reason = "Scripted";
    scripted.headers = std::move(headers);
    return scripted;
}

// Reads the bytes untranslated. A file that cannot be opened gives an empty string, so callers
// must also check for something that has to be present.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The device world with the services the support commands take, its home and log folders in the
// store's folder, and the report service at `server`.
class SupportCommands : public ::testing::Test {
protected:
    // Sets up the environment first, then the device, then the services, because the later parts
    // are reached through the paths, the serial and the trust file fixed before them.
    SupportCommands() {
        env.set("SSL_CERT_FILE", test_ca().ca_file().string());
        // Proxy variables would send the requests away from the local server, and the host's own
        // home and user names would change what gets blanked. A test that needs a home or user
        // sets it itself.
        for (const char* name :
             {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
              "HOME", "USERPROFILE", "APPDATA", "LOCALAPPDATA", "USER", "USERNAME"})
            env.unset(name);
        env.set("NO_PROXY", "127.0.0.1");
        // Both paths lie in the store's folder, so the tests neither read nor write the real
        // user's log and configuration. log_file() repeats the "xdg" part and must change with it.
        env.set("XDG_DATA_HOME", (world.store.dir / "xdg").string());
        env.set("VANTOR_CONFIG", (world.store.dir / "config.yaml").string());
        // This state belongs to the process, not to the fixture, so it is cleared here and again
        // in the destructor; otherwise one test's automatic report could affect the next.
        support_reports::reset_detector_report_state_for_test();
        // Must match the serial in the two rules below, which answer the model and version queries
        // for this device only.
        world.adb.device().set_serial(kSerial);
        world.adb.add_rule({"-s", kSerial, "shell", "getprop", "ro.product.model"},
                           {{"stdout", "Pixel 7\n"}});
        world.adb.add_rule({"-s", kSerial, "shell", "getprop", "ro.build.version.release"},
                           {{"stdout", "14\n"}});
        world.set("adb_device", kSerial);

        health::HealthParts health_parts;
        health_parts.clock = world.clock;
        health = std::make_shared<health::HealthCounters>(std::move(health_parts));
        health->register_database(world.db);
        world.app->services.health = health;
        world.app->services.reports = std::make_shared<support_reports::SupportReports>();
        world.app->services.service_api_base = server->url("");
        // The engine is real but its thread body returns at once, so reports can read its
        // automations without any of them running.
        engine::EngineServices services{
            .app = std::make_shared<engine::testing::RecordingSink>(),
            .db = world.db,
            .clock = world.clock,
            .thread_body = bodies.returns_at_once(),
        };
        world.app->services.engine = engine::share_engine(
            engine::build_engine(std::move(services), config, automations.factory()));
    }
    ~SupportCommands() override { support_reports::reset_detector_report_state_for_test(); }

    std::filesystem::path log_file() const {
        return world.store.dir / "xdg" / "com.vantor.app" / "logs" / "Corvane.log";
    }
    // Replaces the whole log. The temporary stream closes at the end of the statement, so the text
    // is on disk before the next command reads it.
    void write_log(std::string_view text) {
        std::filesystem::create_directories(log_file().parent_path());
        std::ofstream(log_file(), std::ios::binary) << text;
    }

    // A complete, valid input; each test changes the one or two fields it is about.
    json::Value report_input() const {
        return json::Value::parse(R"({"description":"The gems stay.","contact_email":null,
            "contact":false,"screenshot":false,"health":true,"diagnostics_summary":"idle",
            "activity_log":"10:00 started","locale":"en-US"})");
    }

    // Turns a rejection into a JSON string, so callers get one type back and can tell the outcomes
    // apart with is_object().
    json::Value prepare(json::Value input) {
        auto reply = world.call("prepare_support_report", json::Value{{"input", std::move(input)}});
        return reply ? std::move(*reply) : json::Value("rejected: " + reply.error());
    }

    // Waits (a generous real-time bound) until the server holds `count` requests.
    bool wait_for_requests(test::LocalHttpServer& at, std::size_t count) {
        // 3000 rounds of 10 ms give about 30 seconds before the wait is given up, and it returns
        // as soon as the count is reached.
        for (int i = 0; i < 3000; ++i) {
            if (at.requests().size() >= count)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // Declared first and so destroyed last, after the world and the server that ran under these
    // variables.
    test::EnvGuard env;
    DeviceFixture world;
    // Held by pointer so that a test can destroy the server while a request is still open.
    std::unique_ptr<test::LocalHttpServer> server =
        std::make_unique<test::LocalHttpServer>(test_ca().server());
    std::shared_ptr<health::HealthCounters> health;
    resources::YamlValue config;
    engine::testing::ScriptedRegistry automations;
    engine::testing::TestBodies bodies;
};

TEST_F(SupportCommands, HealthPreviewWithoutStoredDays) {
    EXPECT_EQ(world.reply("health_preview"), R"({"days":[],"enabled":true})");
}

TEST_F(SupportCommands, PrepareReadsItsInputOrRejectsIt) {
    json::Value without_locale = report_input();
    without_locale.erase("locale");
    // A bad input is rejected with the field's name or the type mismatch, whereas the blank
    // description at the end is well-formed and gets a normal reply with a validation code.
    EXPECT_EQ(prepare(std::move(without_locale)),
              "rejected: invalid args `input` for command `prepare_support_report`: missing "
              "field `locale`");
    json::Value wrong = report_input();
    wrong["contact"] = "yes";
    EXPECT_EQ(prepare(std::move(wrong)),
              "rejected: invalid args `input` for command `prepare_support_report`: invalid "
              "type: string \"yes\", expected a boolean");
    // Checks only the start of the message: once for an input left out altogether, once for a
    // draft id that is a number instead of a string.
    EXPECT_TRUE(world.reply("prepare_support_report").starts_with("rejected: invalid args"));
    EXPECT_TRUE(world.reply("send_support_report", json::Value{{"draftId", 5}})
                    .starts_with("rejected: invalid args"));

    json::Value blank = report_input();
    blank["description"] = "   ";
    EXPECT_EQ(json::to_compact_text(prepare(std::move(blank))),
              R"({"error":{"code":"validation_failed"},"ok":false})");
}

TEST_F(SupportCommands, PrepareSaveAndSendInTurn) {
    // Written before the prepare call, which is when the attachments are gathered; app_log in the
    // list below comes from this file.
    write_log("[INFO] started\n");
    const json::Value prepared = prepare(report_input());
    ASSERT_TRUE(prepared.is_object()) << prepared.dump();
    ASSERT_EQ(prepared.at("ok"), true) << prepared.dump();
    const std::string id = prepared.at("draft_id").get<std::string>();
    EXPECT_EQ(prepared.at("warnings"), json::Value::array());
    std::vector<std::string> names;
    for (const json::Value& summary : prepared.at("attachments"))
        names.push_back(summary.at("name").get<std::string>());
    // The activity log comes from the input, app_log from the file and settings from the store. No
    // screenshot is listed because the input declined it.
    EXPECT_EQ(names, (std::vector<std::string>{"activity_log", "app_log", "settings"}));
    EXPECT_EQ(prepared.at("report").at("device").at("adb_serial"), kSerial);
    EXPECT_EQ(prepared.at("report").at("device").at("model"), "Pixel 7");
    EXPECT_EQ(prepared.at("report").at("automations").size(), 14u);

    const std::filesystem::path chosen = world.store.dir / "report.json";
    // The dialog's answer has to be in place before the save, which asks for a path and then
    // writes there.
    world.dialogs->choose(chosen);
    EXPECT_EQ(world.reply("save_support_report", json::Value{{"draftId", id}}), R"({"ok":true})");
    const auto requests = world.dialogs->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "Save support report");
    EXPECT_EQ(requests[0].name, "corvane-report-" + id + ".json");
    const json::Value saved = json::Value::parse(read_file(chosen));
    EXPECT_EQ(saved.at("format"), "corvane-support-report-v1");
    EXPECT_EQ(saved.at("report").at("client_report_id"), id);

    server->answer(answer(201, kReceipt));
    EXPECT_EQ(world.reply("send_support_report", json::Value{{"draftId", id}}), kAccepted);
    // Sending the same draft again returns the first receipt without contacting the service; the
    // request count stays at 1, so a repeated click cannot file the report twice.
    EXPECT_EQ(world.reply("send_support_report", json::Value{{"draftId", id}}), kAccepted);
    EXPECT_EQ(server->requests().size(), 1u);
    EXPECT_EQ(world.reply("send_support_report", json::Value{{"draftId", "other"}}),
              R"({"error":{"code":"draft_missing"},"ok":false})");

    // A second prepare replaces the draft.
    const json::Value again = prepare(report_input());
    ASSERT_EQ(again.at("ok"), true);
    // The old id is gone even though that draft had been sent and saved successfully.
    EXPECT_EQ(world.reply("save_support_report", json::Value{{"draftId", id}}),
              R"({"error":{"code":"draft_missing"},"ok":false})");
}

TEST_F(SupportCommands, ASendUnderWayMakesTheOthersBusy) {
    const json::Value prepared = prepare(report_input());
    ASSERT_EQ(prepared.at("ok"), true) << prepared.dump();
    const std::string id = prepared.at("draft_id").get<std::string>();
    HttpAnswer held = answer(201, kReceipt);
    // Holds back the answer's body from its first byte, so the first send stays under way for as
    // long as the server lives.
    held.stall_after = 0;
    server->answer(held);
    // Needs a thread of its own, because the call blocks until its reply arrives.
    auto first = std::async(std::launch::async, [&] {
        return world.reply("send_support_report", json::Value{{"draftId", id}});
    });
    // Once the server holds the request, the first send certainly has the lock. Without this wait,
    // one of the calls below could get in first.
    ASSERT_TRUE(wait_for_requests(*server, 1));
    const std::string busy = R"({"error":{"code":"busy"},"ok":false})";
    // A second send and a new prepare are both turned away at once instead of queueing, so they
    // share one lock with the running send.
    EXPECT_EQ(world.reply("send_support_report", json::Value{{"draftId", id}}), busy);
    EXPECT_EQ(json::to_compact_text(prepare(report_input())), busy);
    // The server goes away mid-answer: the first send ends with a body it could not read.
    server.reset();
    EXPECT_EQ(first.get(), R"({"error":{"code":"response_invalid"},"ok":false})");
}

TEST_F(SupportCommands, ARateLimitedSendCarriesTheRetryHint) {
    const json::Value prepared = prepare(report_input());
    ASSERT_EQ(prepared.at("ok"), true) << prepared.dump();
    // The header's text arrives in the reply as a number of seconds, next to the code, so the
    // caller can tell when to try again.
    server->answer(answer(429, "", {"retry-after: 120"}));
    EXPECT_EQ(world.reply("send_support_report", json::Value{{"draftId", prepared.at("draft_id")}}),
              R"({"error":{"code":"rate_limited","retry_after_seconds":120},"ok":false})");
}

TEST_F(SupportCommands, SecretsNeverLeave) {
    // The constructor cleared these; setting them gives the blanking a known home folder and user
    // name to find.
    env.set("HOME", "/home/ana");
    env.set("USER", "ana");
    // This is the file the configuration variable points to. Its token appears in none of the
    // logs, so finding it in a report would mean the configuration leaked.
    std::ofstream(world.store.dir / "config.yaml")
        << "api_token: cfg-tok-777\nmodels: /home/ana/models\nadb_device: " << kSerial << "\n";
    // One line for each kind of secret: a bearer token, a password assignment, a path below the
    // home folder, the user's name in running text, an e-mail address and the device serial.
    const std::string secrets =
        "Authorization: Bearer sk-live-abc\npassword=hunter2\n"
        "[vision] /home/ana/.local/share/corvane/model.onnx\n[vision] ana's run\n"
        "[support] mail ana@example.com\n[vision] device 192.168.1.20:5555\n";
    // The same text enters by three routes, the log file, the activity log and the diagnostics
    // summary, and each of them must be cleaned.
    write_log(secrets);
    json::Value input = report_input();
    input["activity_log"] = secrets;
    input["diagnostics_summary"] = secrets;
    // With contact agreed to, this address is meant to be sent, unlike the one inside the log
    // text.
    input["contact"] = true;
    input["contact_email"] = "reply.me@example.org";

    const json::Value prepared = prepare(input);
    ASSERT_EQ(prepared.at("ok"), true) << prepared.dump();
    const std::string id = prepared.at("draft_id").get<std::string>();
    const std::filesystem::path chosen = world.store.dir / "report.json";
    world.dialogs->choose(chosen);
    ASSERT_EQ(world.reply("save_support_report", json::Value{{"draftId", id}}), R"({"ok":true})");
    server->answer(answer(201, kReceipt));
    ASSERT_EQ(world.reply("send_support_report", json::Value{{"draftId", id}}), kAccepted);

    // The automatic report takes its sources directly instead of through a command. It goes to the
    // same server and becomes the second request, answered by the response scripted above.
    support_reports::DetectorReportParts parts;
    parts.database = world.db;
    parts.engine = world.app->services.engine;
    parts.log_file = log_file();
    parts.config_file = world.store.dir / "config.yaml";
    parts.clock = world.clock;
    parts.base = world.app->services.service_api_base;
    json::Value record = json::Value::parse(R"({"stage":"budget","startup":{}})");
    // Adds a secret in a value with an ordinary key and another under the key "token", so both the
    // text and the record's fields are tested.
    record["reason"] = "model missing at /home/ana/x";
    record["token"] = "tk-9";
    ASSERT_EQ(support_reports::send_detector_fallback_report(parts, std::move(record)),
              "Report QX-0123ABCD sent");

    const std::string saved = read_file(chosen);
    const auto heads = server->requests();
    const auto bodies = server->request_bodies();
    // Body 0 is the user's report and body 1 the automatic one; the indexes below rely on that
    // order.
    ASSERT_EQ(bodies.size(), 2u);
    // The user's name is searched for as "ana's", because the three bare letters could occur
    // inside an unrelated word.
    for (const char* secret : {"sk-live-abc", "hunter2", "cfg-tok-777", "tk-9", "/home/ana",
                               "ana's", "ana@example.com"}) {
        EXPECT_EQ(saved.find(secret), std::string::npos) << secret;
        EXPECT_EQ(bodies[0].find(secret), std::string::npos) << secret;
        EXPECT_EQ(bodies[1].find(secret), std::string::npos) << secret;
    }
    // What was blanked is there in its blanked form.
    EXPECT_NE(saved.find("[redacted]"), std::string::npos);
    EXPECT_NE(saved.find("<appdata>"), std::string::npos);
    // Only the home folder is replaced and the rest of the path stays, so the report still shows
    // which file was meant.
    EXPECT_NE(bodies[1].find("<appdata>/.local/share/corvane/model.onnx"), std::string::npos);
    EXPECT_NE(bodies[1].find("[user]'s run"), std::string::npos);
    // The serial only where the user sees it: the document's device and the adb_device setting.
    const json::Value file = json::Value::parse(saved);
    // Works on a copy: the two permitted places are emptied, and then the whole document is
    // searched, so the serial turning up anywhere else fails the test.
    json::Value blanked = json::clone_json_value(file);
    blanked["report"]["device"]["adb_serial"] = nullptr;
    for (json::Value& attachment : blanked["attachments"]) {
        if (attachment.at("name") != "settings")
            continue;
        // The attachment's content is JSON held as a string, so it is parsed, stripped of the one
        // key and written back before the search.
        json::Value settings = json::Value::parse(attachment.at("content").get<std::string>());
        EXPECT_EQ(settings.at("adb_device"), kSerial);
        settings.erase("adb_device");
        attachment["content"] = json::to_compact_text(settings);
    }
    // Searches for the address without its port, which also catches a serial that was only partly
    // blanked.
    EXPECT_EQ(json::to_compact_text(blanked).find("192.168.1.20"), std::string::npos);
    EXPECT_EQ(file.at("report").at("device").at("adb_serial"), kSerial);
    EXPECT_EQ(bodies[1].find("192.168.1.20"), std::string::npos);
    // The contact address only as contact_email.
    EXPECT_EQ(file.at("report").at("contact_email"), "reply.me@example.org");
    // The same method for the contact address: remove its one permitted field, then search
    // everything that remains.
    json::Value without_contact = json::clone_json_value(file);
    without_contact["report"].erase("contact_email");
    EXPECT_EQ(json::to_compact_text(without_contact).find("reply.me@example.org"),
              std::string::npos);
    // The user's report as sent is the saved one.
    const auto sent = test::parse_multipart(bodies[0], *test::multipart_boundary(heads[0]));
    ASSERT_TRUE(sent);
    // Compared as parsed values, so key order and spacing do not matter. The report is expected to
    // be the first part of the request.
    EXPECT_EQ(json::Value::parse(sent->at(0).content), file.at("report"));
    for (const test::ParsedPart& part : *sent) {
        // The report part may hold the serial and the contact address, and it was already compared
        // with the saved document above.
        if (part.name == "report")
            continue;
        std::string without_serial = part.content;
        // Settings is the only attachment allowed to carry the serial, and only under adb_device;
        // the other parts are searched as they are.
        if (part.name == "settings") {
            json::Value settings = json::Value::parse(part.content);
            settings.erase("adb_device");
            without_serial = json::to_compact_text(settings);
        }
        EXPECT_EQ(without_serial.find("192.168.1.20"), std::string::npos) << part.name;
        EXPECT_EQ(part.content.find("reply.me@example.org"), std::string::npos) << part.name;
    }
}

}  // namespace
}  // namespace corvane::commands
