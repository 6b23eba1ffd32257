// The update check against a TLS server on 127.0.0.1 with a CA made for the test, through the
// production update client: each answer of the server and the status it gives, the request, the
// cache and its failure.

#include "updates/update_check.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "db/settings.hpp"
#include "http/clients.hpp"
#include "http/testing.hpp"
#include "json/value.hpp"
#include "support/env_guard.hpp"
#include "support/local_http_server.hpp"
#include "support/local_port.hpp"
#include "support/sqlite_faults.hpp"
#include "support/sqlite_file.hpp"
#include "support/store_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_ca.hpp"
#include "test_paths.hpp"
#include "updates/printers.hpp"

namespace corvane::updates {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using test::HttpAnswer;
using test::LocalHttpServer;

// Runs the whole update check over TLS against a scripted local server. Each test builds a
// CheckScene, scripts answers on its server or changes its config, and passes scene.service() to
// check_update_manifest. The returned status is then compared with the expected one and often with
// the copy stored under updates.cache. The certificate authority is made once, on first use, and
// shared by the scenes, while each scene has its own server and store. Changes to a scene's config
// belong before the call to service().
const test::TestCa& test_ca() {
    static const test::TestCa ca;
    return ca;
}

// Builds on test::ok_answer and replaces only status and reason, so the other fields keep what
// that helper gave them. The reason text is the same for each status, which leaves the number
// alone to tell answers apart.
HttpAnswer answer(int status, std::string body) {
    HttpAnswer scripted = test::ok_answer(std::move(body));
    scripted.status = status;
    scripted.reason = "Scripted";
    return scripted;
}

// The release is pasted in unescaped and must itself be JSON text: {"version":"1.0"} becomes
// {"latest":{"version":"1.0"}}.
std::string release_manifest(const std::string& release) {
    return R"({"latest":)" + release + "}";
}

// A store at 2026-03-07T14:05:09.7Z, the test CA trusted, a service aimed at the server.
class CheckScene {
public:
    explicit CheckScene(std::string platform = "windows") {
        // The test authority is the certificate file to trust; the directory set next does not
        // exist, so certificates installed on the machine play no part in the result.
        env_.set("SSL_CERT_FILE", test_ca().ca_file().string());
        env_.set("SSL_CERT_DIR", "/nonexistent/corvane-certs");
        // Proxy variables are known in both spellings, and one left over from the developer's
        // shell could send the request away from the local server.
        for (const char* name :
             {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            env_.unset(name);
        env_.set("NO_PROXY", "127.0.0.1");
        // The 700 ms are there to be dropped: the statuses must say 14:05:09Z, cut to the second
        // and not rounded up.
        store_.clock->set_wall(sys_days{year{2026} / 3 / 7} + 14h + 5min + 9s + 700ms);
        database = store_.open();
        // The server member is already built when the constructor body runs, so its address can be
        // asked for here.
        config.manifest_url = server.url("/downloads/manifest.json");
        config.download_url = "https://downloads.example/latest";
        // The build number takes part in the comparison: 1.31.0+1 is expected to count as newer
        // than this version.
        config.current_version = "1.31.0+0";
        config.platform = std::move(platform);
    }

    // Without a client the production update client is used. It is made here and not in the
    // constructor's member list, so the certificate and proxy variables are already in place.
    UpdateService service(std::optional<http::HttpClient> client = std::nullopt) {
        if (!client)
            client = http::update_http_client().value();
        return UpdateService(config, std::move(*client), database);
    }

    // An empty optional means that nothing is stored under the key; value() unwraps the store's
    // own result first, so a failed read is not taken for an empty cache.
    std::optional<json::Value> cached() {
        return db::get_setting(*database, "updates.cache").value();
    }

    // Gives access to the store's file beside the scene's database object, which lets a test
    // install triggers on its tables.
    test::SqliteFile file() { return test::SqliteFile(store_.file); }

private:
    // Declared first and so destroyed last: the environment stays as set until the server, the
    // database and the store are gone.
    test::EnvGuard env_;
    db::testing::StoreFixture store_;

public:
    LocalHttpServer server{test_ca().server()};
    // Declared after store_, so this reference is released before the store fixture is destroyed.
    std::shared_ptr<db::Database> database;
    UpdateConfig config;
};

// Comparing the whole text also catches a member that should have been left out.
std::string text_of(const UpdateStatus& status) {
    return json::to_compact_text(write_update_status(status));
}

TEST(UpdateCheck, FailedAnswersAreErrorStatuses) {
    struct Case {
        std::string name;
        HttpAnswer answer;
        std::string code;
        std::string message;
        // Filled only when the server answered with a failing HTTP status; a body that cannot be
        // read has none.
        std::optional<std::uint16_t> status;
    };
    // The body opens like a manifest and then never ends, so the check can finish only by giving
    // up on it.
    HttpAnswer endless = test::ok_answer("{\"latest\":");
    endless.endless_body = true;
    HttpAnswer cut_short = test::ok_answer(std::string(100, ' '));
    // Turned off so that the handwritten header below is the one that counts: it promises 1000
    // bytes and the body has 100.
    cut_short.content_length = false;
    cut_short.headers = {"Content-Length: 1000"};
    // The same text is expected for a body that is not JSON and for one that is too long.
    const std::string parse_failed =
        "Could not parse update manifest: error decoding response body";
    // The long body is 2 + 1048575 = 1048577 bytes, one over 1 MiB. Spaces after {} are valid
    // JSON, so its length is the only ground for refusing it.
    const std::vector<Case> cases = {
        {"404", answer(404, "{}"), "update_http_error", "Update manifest request failed.", 404},
        {"503", answer(503, ""), "update_http_error", "Update manifest request failed.", 503},
        {"an HTML page", answer(200, "<!doctype html><html></html>"), "update_manifest_error",
         parse_failed, std::nullopt},
        {"1 MiB and one byte", answer(200, "{}" + std::string(1024 * 1024 - 1, ' ')),
         "update_manifest_error", parse_failed, std::nullopt},
        {"an endless body", endless, "update_manifest_error", parse_failed, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new scene for each row starts with an empty store, so the cached status compared below
        // can only come from this check.
        CheckScene scene;
        scene.server.answer(c.answer);
        const UpdateStatus status = check_update_manifest(scene.service());
        EXPECT_FALSE(status.ok);
        EXPECT_EQ(status.state, UpdateStateName::error);
        EXPECT_EQ(status.current_version, "1.31.0+0");
        EXPECT_EQ(status.platform, "windows");
        EXPECT_EQ(status.checked_at, "2026-03-07T14:05:09Z");
        ASSERT_TRUE(status.error);
        EXPECT_EQ(*status.error, (UpdateError{c.code, c.message, c.status}));
        EXPECT_FALSE(status.latest_version);
        EXPECT_FALSE(status.download_url);
        // The cached copy is the same status without the platform.
        UpdateStatus cached = status;
        cached.platform.reset();
        EXPECT_EQ(scene.cached(), write_update_status(cached));
    }
    {
        // A body cut short names the client's own reason.
        CheckScene scene;
        scene.server.answer(cut_short);
        const UpdateStatus status = check_update_manifest(scene.service());
        ASSERT_TRUE(status.error);
        EXPECT_EQ(status.error->code, "update_manifest_error");
        EXPECT_TRUE(status.error->message.starts_with("Could not parse update manifest: "));
        // The connection's failure must not be reported as a decoding error; only the prefix is
        // fixed, as the rest is the client's wording.
        EXPECT_NE(status.error->message, parse_failed);
    }
}

TEST(UpdateCheck, UnreachableManifestsAreNetworkErrors) {
    struct Case {
        std::string name;
        // Runs on a finished scene but before the service is made, so a row may script the server
        // or replace the manifest address.
        std::function<void(CheckScene&)> prepare;
        bool one_second_client = false;
    };
    // The redirect names the manifest's own path, so following it asks for the same path again.
    auto repeat_redirect = [](CheckScene& scene) {
        HttpAnswer hop = answer(302, "");
        hop.headers = {"Location: /downloads/manifest.json"};
        scene.server.answer(hop);
    };
    const std::vector<Case> cases = {
        {"eleven redirects", repeat_redirect},
        {"a redirect to http",
         [](CheckScene& scene) {
             // The target is on the same host and port but without TLS; a check that starts on
             // https must not be led to plain http.
             HttpAnswer hop = answer(302, "");
             hop.headers = {"Location: http://127.0.0.1:" + std::to_string(scene.server.port()) +
                            "/plain"};
             scene.server.answer(hop);
         }},
        {"headers after 3 s",
         [](CheckScene& scene) {
             HttpAnswer late = test::ok_answer("{}");
             // Three seconds against the one-second client of this row, which keeps the test from
             // waiting for the production timeout.
             late.before_headers = 3s;
             scene.server.answer(late);
         },
         true},
        {"no server",
         [](CheckScene& scene) {
             // Nothing listens on this port, so the connection itself fails.
             scene.config.manifest_url =
                 "https://127.0.0.1:" + std::to_string(test::unused_local_port()) + "/m.json";
         }},
        {"an empty location", [](CheckScene& scene) { scene.config.manifest_url = ""; }},
        {"an http location",
         [](CheckScene& scene) {
             scene.config.manifest_url =
                 "http://127.0.0.1:" + std::to_string(scene.server.port()) + "/m.json";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckScene scene;
        c.prepare(scene);
        std::optional<http::HttpClient> client;
        if (c.one_second_client) {
            // Starts from the production settings and shortens only the total time, so the other
            // rules still apply to the slow row.
            http::ClientSettings settings = http::update_client_settings();
            settings.total_timeout = 1s;
            client = http::testing::client_for_test(settings, false).value();
        }
        // For the other rows the optional is still empty here, and service() makes the production
        // client.
        const UpdateStatus status = check_update_manifest(scene.service(std::move(client)));
        EXPECT_FALSE(status.ok);
        EXPECT_EQ(status.state, UpdateStateName::error);
        ASSERT_TRUE(status.error);
        EXPECT_EQ(status.error->code, "update_network_error");
        EXPECT_TRUE(status.error->message.starts_with("Could not reach update manifest: "))
            << status.error->message;
        // The prefix is 33 characters long with its final space, so a longer message proves that a
        // reason follows it.
        EXPECT_GT(status.error->message.size(), 33u);
        EXPECT_FALSE(status.error->status);
        // A plain http address has to be refused before any connection is made, not after a failed
        // exchange.
        if (c.name == "an http location") {
            EXPECT_EQ(scene.server.connections(), 0u);
        }
    }
}

TEST(UpdateCheck, TheManifestsReleaseDecidesTheStatus) {
    struct Case {
        std::string body;
        UpdateStateName state;
        std::string message;  // for unavailable
    };
    // An absent status_note gives the default message, while an empty one is kept as empty.
    // Against 1.31.0+0, the release 1.31.0-rc.2 is older and 1.31.0+1 is newer, although semantic
    // versioning itself ignores build metadata. The windows member inside latest overrides it, so
    // 1.0.0 with a nested 1.40.0 is an update; inside downloads.windows a nested 0.1 changes
    // nothing.
    const std::vector<Case> cases = {
        {"{}", UpdateStateName::unavailable,
         "The update manifest does not include a Windows release."},
        {R"({"downloads":{"linux":{"version":"9"}}})", UpdateStateName::unavailable,
         "The update manifest does not include a Windows release."},
        {release_manifest(
             R"({"version":"2.0.0","available":false,"status_note":"Rolling out soon"})"),
         UpdateStateName::unavailable, "Rolling out soon"},
        {release_manifest(R"({"version":"2.0.0","available":false,"status_note":""})"),
         UpdateStateName::unavailable, ""},
        {release_manifest(R"({"version":"2.0.0","available":false})"), UpdateStateName::unavailable,
         "The latest Windows release is not available yet."},
        {release_manifest(R"({"version":"2.0.0","available":true,"windows":{"available":false}})"),
         UpdateStateName::unavailable, "The latest Windows release is not available yet."},
        {release_manifest(R"({"version":"  "})"), UpdateStateName::unavailable,
         "The latest Windows release is missing a version."},
        {release_manifest("{}"), UpdateStateName::unavailable,
         "The latest Windows release is missing a version."},
        {release_manifest(R"({"version":"1.31.0"})"), UpdateStateName::up_to_date, ""},
        {release_manifest(R"({"version":"v1.31.0"})"), UpdateStateName::up_to_date, ""},
        {release_manifest(R"({"version":"1.31.0-rc.2"})"), UpdateStateName::up_to_date, ""},
        {release_manifest(R"({"version":"1.31.0+1"})"), UpdateStateName::available, ""},
        {release_manifest(R"({"version":"1.31.1"})"), UpdateStateName::available, ""},
        {release_manifest(R"({"version":"1.32.0-beta.1"})"), UpdateStateName::available, ""},
        {R"({"downloads":{"windows":{"version":"1.40.0","windows":{"version":"0.1"}}}})",
         UpdateStateName::available, ""},
        {release_manifest(R"({"version":"1.0.0","windows":{"version":"1.40.0"}})"),
         UpdateStateName::available, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        CheckScene scene;
        scene.server.answer(answer(200, c.body));
        const UpdateStatus status = check_update_manifest(scene.service());
        // An unavailable release still counts as a successful check: ok stays true even though
        // error carries the explanation.
        EXPECT_TRUE(status.ok);
        EXPECT_EQ(status.state, c.state);
        EXPECT_EQ(status.platform, "windows");
        EXPECT_EQ(status.checked_at, "2026-03-07T14:05:09Z");
        if (c.state == UpdateStateName::unavailable) {
            ASSERT_TRUE(status.error);
            EXPECT_EQ(*status.error,
                      (UpdateError{"update_manifest_error", c.message, std::nullopt}));
            EXPECT_FALSE(status.download_url);
            UpdateStatus cached = status;
            cached.platform.reset();
            EXPECT_EQ(scene.cached(), write_update_status(cached));
        } else {
            EXPECT_FALSE(status.error);
            EXPECT_EQ(status.download_url, "https://downloads.example/latest");
            // Here the cached copy keeps the platform, unlike the copies of unavailable and error
            // statuses.
            EXPECT_EQ(scene.cached(), write_update_status(status));
        }
    }
}

TEST(UpdateCheck, ASuccessfulStatusCarriesTheRelease) {
    CheckScene scene;
    HttpAnswer redirect = answer(302, "");
    // The location has no host, so it must be resolved against the manifest's address to reach
    // this server again.
    redirect.headers = {"Location: /elsewhere/manifest.json"};
    scene.server.answer(redirect);
    // Answers are given in the order they were added: the first request gets the redirect, the
    // second this manifest.
    scene.server.answer(answer(
        200, release_manifest(
                 R"({"version":"1.32.0","released_at":"2026-03-01","notes_url":"https://n/",)"
                 R"("url":"https://a/file.exe","sha256":"aa","checksumSha256":"bb",)"
                 R"("size_bytes":123,"platform":"ignored"})")));
    // Stored beforehand to show that the check reads the dismissed version from the store; it
    // differs from the offered 1.32.0 and so hides nothing.
    ASSERT_TRUE(
        db::set_setting(*scene.database, "updates.dismissed_version", json::Value("1.30.0")));
    const UpdateStatus status = check_update_manifest(scene.service());
    // When both checksums are given, sha256 wins with aa over bb. The release's url comes out as
    // artifact_url, download_url is the configured one, and the platform is the scene's, not the
    // manifest's.
    EXPECT_EQ(
        text_of(status),
        R"({"artifact_url":"https://a/file.exe","checked_at":"2026-03-07T14:05:09Z",)"
        R"("current_version":"1.31.0+0","dismissed_version":"1.30.0",)"
        R"("download_url":"https://downloads.example/latest","latest_version":"1.32.0",)"
        R"("notes_url":"https://n/","ok":true,"platform":"windows","released_at":"2026-03-01",)"
        R"("sha256":"aa","size_bytes":123,"state":"available"})");
    const auto requests = scene.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].starts_with("GET /downloads/manifest.json HTTP/1.1\r\n"))
        << requests[0];
    // Checked on both requests, because the headers must also be sent again after the redirect.
    for (const auto& head : requests) {
        EXPECT_NE(head.find("\r\nCache-Control: no-store\r\n"), std::string::npos) << head;
        EXPECT_NE(head.find("\r\nAccept: */*\r\n"), std::string::npos) << head;
        // Finding nothing is the expected result: the client must not name itself to the server.
        EXPECT_EQ(head.find("\r\nUser-Agent:"), std::string::npos) << head;
    }

    // Only checksumSha256: taken for sha256.
    CheckScene other;
    other.server.answer(
        answer(200, release_manifest(R"({"version":"1.32.0","checksumSha256":"bb"})")));
    EXPECT_EQ(check_update_manifest(other.service()).sha256, "bb");
}

TEST(UpdateCheck, TheWorkedManifestMergesLatestWithItsWindowsMembers) {
    const std::string body =
        test::read_file(std::string(CORVANE_UPDATES_FIXTURES) + "/worked_manifest.json");
    CheckScene scene;
    scene.server.answer(answer(200, body));
    const UpdateStatus windows = check_update_manifest(scene.service());
    EXPECT_EQ(windows.state, UpdateStateName::available);
    EXPECT_EQ(windows.latest_version, "1.32.0");
    EXPECT_EQ(windows.released_at, "2026-03-01T09:00:00Z");
    EXPECT_EQ(windows.notes_url, "https://example.invalid/notes/1.32.0");
    EXPECT_EQ(windows.artifact_url, "https://example.invalid/Corvane-1.32.0-setup.exe");
    EXPECT_EQ(windows.sha256, "3f2a6b1c0d9e8f7a6b5c4d3e2f1a0b9c8d7e6f5a4b3c2d1e0f9a8b7c6d5e4f3a");
    EXPECT_EQ(windows.size_bytes, 48234496);

    // The program's own platform takes downloads.linux alone.
    CheckScene linux_scene("linux");
    linux_scene.server.answer(answer(200, body));
    // The same body that offers Windows an update gives Linux only a note, so the platform decides
    // which release is read.
    const UpdateStatus linux = check_update_manifest(linux_scene.service());
    EXPECT_EQ(linux.state, UpdateStateName::unavailable);
    EXPECT_EQ(linux.platform, "linux");
    EXPECT_EQ(linux.error->message, "The Linux build follows next week.");
    // The version under latest is far newer, but it is not taken for Linux: without
    // downloads.linux there is no release.
    CheckScene none("linux");
    none.server.answer(answer(200, R"({"latest":{"version":"9.0.0"}})"));
    EXPECT_EQ(check_update_manifest(none.service()).error->message,
              "The update manifest does not include a Linux release.");
}

TEST(UpdateCheck, AStoreThatCannotCacheIsLoggedAndTheStatusStands) {
    for (const bool failing_check : {false, true}) {
        SCOPED_TRACE(failing_check ? "an error status" : "a successful status");
        CheckScene scene;
        scene.server.answer(failing_check ? answer(500, "")
                                          : answer(200, release_manifest(R"({"version":"1.0"})")));
        auto file = scene.file();
        // The cache may be written as a new row or over an existing one, so both kinds of write
        // are made to fail.
        test::install_failing_trigger(file.handle(), test::SqlWrite::insert, "settings",
                                      "disk full");
        test::install_failing_trigger(file.handle(), test::SqlWrite::update, "settings",
                                      "disk full");
        // Starts after the scene is set up, so the single line expected below comes from the check
        // itself.
        common::LogCapture logs;
        const UpdateStatus status = check_update_manifest(scene.service());
        EXPECT_EQ(status.state,
                  failing_check ? UpdateStateName::error : UpdateStateName::up_to_date);
        // The platform is left out of some cached copies, but the caller must still get it when
        // caching fails.
        EXPECT_EQ(status.platform, "windows");
        const auto lines = logs.lines_of("app_lib::updates");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, common::LogLevel::warn);
        EXPECT_TRUE(lines[0].message.starts_with(failing_check
                                                     ? "Could not cache update error status: "
                                                     : "Could not cache update status: "))
            << lines[0].message;
        // The warning has to carry the database's own reason, here the text given to the trigger.
        EXPECT_NE(lines[0].message.find("disk full"), std::string::npos);
    }
}

}  // namespace
}  // namespace corvane::updates
