// The link and update commands through the dispatcher: replies, the "engine-event" announcements,
// the opened links (CORVANE_TEST_URL_LOG) and the argument errors.

#include "commands/update_commands.hpp"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/store_command_fixture.hpp"
#include "db/settings.hpp"
#include "http/clients.hpp"
#include "support/env_guard.hpp"
#include "support/local_http_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_ca.hpp"
#include "updates/update_service.hpp"

namespace corvane::commands {
namespace {

using testing::StoreCommandFixture;

// The static is built on first use and then shared, so the trust file named in the environment and
// the certificate the server presents come from one and the same authority.
const test::TestCa& test_ca() {
    static const test::TestCa ca;
    return ca;
}

// The dispatcher over a store, with an update service aimed at a TLS server of the test's own.
class UpdateCommands : public ::testing::Test {
protected:
    // The members are already built when this body runs, so the server has its address and the
    // folder exists. The environment is set before the HTTP client is made, so anything the client
    // reads from it at creation is in place.
    UpdateCommands() {
        env.set("SSL_CERT_FILE", test_ca().ca_file().string());
        // A proxy configured on the host machine could otherwise catch the requests meant for the
        // loopback server.
        for (const char* name :
             {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            env.unset(name);
        env.set("NO_PROXY", "127.0.0.1");
        // With this variable set, opened links land in a file that opened() reads back, and no
        // browser is started.
        env.set("CORVANE_TEST_URL_LOG", (dir / "opened.txt").string());
        updates::UpdateConfig config;
        config.manifest_url = server.url("/downloads/manifest.json");
        config.download_url = "https://downloads.example/latest";
        // Lower than the 1.32.0 that the first test serves, which is what makes that check end in
        // "available".
        config.current_version = "1.31.0+0";
        config.platform = "windows";
        // Replaces the service the fixture's app holds. It shares the fixture's database, so a
        // test can read a dismissed version straight from the settings.
        fixture.app->services.updates = std::make_shared<updates::UpdateService>(
            config, http::update_http_client().value(), fixture.database);
    }

    // A missing log gives a stream that fails on the first read, so "nothing was opened" comes
    // back as an empty list and not as an error.
    std::vector<std::string> opened() const {
        std::vector<std::string> lines;
        std::ifstream in(dir / "opened.txt");
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // Flattens each event to its name, a space and its compact JSON, so that name, payload and
    // order are compared in one go.
    std::vector<std::string> events() const {
        std::vector<std::string> out;
        for (const auto& [name, payload] : fixture.fake.events->events())
            out.push_back(name + " " + json::to_compact_text(payload));
        return out;
    }
    // The prefix keeps two kinds of failure apart: a command that ran and replied "ok":false comes
    // back as plain JSON, while a call that gave no reply comes back as "rejected: " and the
    // error.
    std::string reply_text(const std::string& name, json::Value args = json::Value::object()) {
        auto reply = fixture.call(name, std::move(args));
        return reply ? json::to_compact_text(*reply) : "rejected: " + reply.error();
    }

    // Members are destroyed in reverse order: the fixture goes first, then the server and the
    // folder, and env last. Moving env down would end its hold on the environment while the others
    // are still alive.
    test::EnvGuard env;
    test::TempDir dir;
    test::LocalHttpServer server{test_ca().server()};
    StoreCommandFixture fixture;
};

TEST_F(UpdateCommands, CheckAndDismissAnnounceTheStatusTheyReply) {
    // The answer has to be set before the command runs, since the check fetches the manifest from
    // this server.
    server.answer(test::ok_answer(R"({"latest":{"version":"1.32.0"}})"));
    const std::string checked = reply_text("check_for_updates");
    EXPECT_NE(checked.find(R"("state":"available")"), std::string::npos) << checked;
    EXPECT_NE(checked.find(R"("platform":"windows")"), std::string::npos) << checked;
    // The reply is spliced into the expected event as text, so the announced status must match the
    // reply byte for byte, including key order and the "ok" field.
    EXPECT_EQ(events(),
              std::vector<std::string>{
                  R"(engine-event {"event":"update_status_changed","status":)" + checked + "}"});

    // The status read back is the check's, with no event.
    EXPECT_EQ(reply_text("get_update_status"), checked);
    EXPECT_EQ(events().size(), 1u);

    const std::string dismissed = reply_text("dismiss_update");
    EXPECT_NE(dismissed.find(R"("dismissed_version":"1.32.0")"), std::string::npos) << dismissed;
    // Stops the test here if the second event is absent, because the next check indexes element 1.
    ASSERT_EQ(events().size(), 2u);
    EXPECT_EQ(events()[1],
              R"(engine-event {"event":"update_status_changed","status":)" + dismissed + "}");
    // Read from the database and not through the service, which shows that the dismissal was
    // stored and not just kept in memory.
    EXPECT_EQ(db::get_setting(*fixture.database, "updates.dismissed_version").value(),
              json::Value("1.32.0"));
    EXPECT_EQ(reply_text("get_update_status"), dismissed);
}

TEST_F(UpdateCommands, NothingStoredIsTheUnknownStatus) {
    EXPECT_EQ(reply_text("get_update_status"),
              R"({"current_version":"1.31.0+0","ok":true,"platform":"windows","state":"unknown"})");
    EXPECT_TRUE(events().empty());
    // Reading the status must not trigger a check: the server has seen no connection at all.
    EXPECT_EQ(server.connections(), 0u);
}

TEST_F(UpdateCommands, OpenExternalUrlOpensOnlyWebLinks) {
    struct Case {
        json::Value url;
        std::vector<std::string> opened;
        std::string reply;
    };
    const std::vector<Case> cases = {
        {" https://Example.COM ",
         {"https://example.com/"},
         R"({"ok":true,"url":" https://Example.COM "})"},
        {"https://example.com/a b?q=1",
         {"https://example.com/a%20b?q=1"},
         R"({"ok":true,"url":"https://example.com/a b?q=1"})"},
        {"ftp://x", {}, R"({"error":"Link must use http or https.","ok":false})"},
        {"mailto:a@b.c", {}, R"({"error":"Link must use http or https.","ok":false})"},
        {"javascript:alert(1)", {}, R"({"error":"Link must use http or https.","ok":false})"},
        {"file:///etc/passwd", {}, R"({"error":"Link must use http or https.","ok":false})"},
        {"example.com", {}, R"({"error":"Link is not a valid URL.","ok":false})"},
        {"", {}, R"({"error":"Link is not a valid URL.","ok":false})"},
        {"http://", {}, R"({"error":"Link is not a valid URL.","ok":false})"},
        {"https://exa mple.com", {}, R"({"error":"Link is not a valid URL.","ok":false})"},
        {5,
         {},
         "rejected: invalid args `url` for command `open_external_url`: invalid type: integer `5`, "
         "expected a string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.dump());
        // Each case must see just its own links. Removing a log that was never written is not an
        // error.
        std::filesystem::remove(dir / "opened.txt");
        EXPECT_EQ(reply_text("open_external_url", json::Value{{"url", c.url}}), c.reply);
        EXPECT_EQ(opened(), c.opened);
    }
    // A missing key is worded differently from a key of the wrong type, though both are
    // rejections.
    EXPECT_EQ(reply_text("open_external_url"),
              "rejected: invalid args `url` for command `open_external_url`: command "
              "open_external_url missing required key url");
}

TEST_F(UpdateCommands, ALinkWithoutAnOpenerSaysWhy) {
    // Without the log the command tries a real program, and PATH names a folder that was never
    // created, so xdg-open cannot be found even on a machine that has it.
    env.unset("CORVANE_TEST_URL_LOG");
    env.set("PATH", (dir / "no-programs").string());
    const std::string reply =
        reply_text("open_external_url", json::Value{{"url", "https://example.com/"}});
    // Just the start is compared; the text after the last colon is left open.
    EXPECT_TRUE(reply.starts_with(R"({"error":"Could not open the link: Cannot start xdg-open: )"))
        << reply;
    EXPECT_TRUE(opened().empty());
}

TEST_F(UpdateCommands, OpenUpdateDownloadRepliesTheLinkOrTheError) {
    EXPECT_EQ(reply_text("open_update_download"),
              R"({"ok":true,"url":"https://downloads.example/latest"})");
    EXPECT_EQ(opened(), std::vector<std::string>{"https://downloads.example/latest"});
    // The configuration is changed in place on the live service, and the next call must already
    // follow it, so the link is checked when it is opened and not once at construction.
    fixture.app->services.updates->config.download_url = "ftp://x";
    EXPECT_EQ(reply_text("open_update_download"),
              R"({"error":{"code":"update_open_failed","message":"Update download link: Link must )"
              R"(use http or https."},"ok":false})");
    // An empty link fails as an invalid URL, with the same error code as a wrong scheme but
    // another message.
    fixture.app->services.updates->config.download_url = "";
    EXPECT_EQ(reply_text("open_update_download"),
              R"({"error":{"code":"update_open_failed","message":"Update download link: Link is )"
              R"(not a valid URL."},"ok":false})");
    EXPECT_TRUE(events().empty());
}

}  // namespace
}  // namespace corvane::commands
