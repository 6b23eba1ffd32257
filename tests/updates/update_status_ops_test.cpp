// The status commands' operations on a real store: the cached status as shown now, the dismissed
// version, dismissing, the download link, the event.

#include "updates/update_status_ops.hpp"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "db/settings.hpp"
#include "http/clients.hpp"
#include "json/value.hpp"
#include "support/env_guard.hpp"
#include "support/fake_application.hpp"
#include "support/sqlite_faults.hpp"
#include "support/sqlite_file.hpp"
#include "support/store_fixture.hpp"
#include "support/temp_dir.hpp"
#include "updates/printers.hpp"

namespace corvane::updates {
namespace {

// Works through the operations behind the status commands without running an update check: a test
// writes the cached status itself and looks at what the operations make of it. StatusScene holds a
// real store, the running version and configuration, and a log file that receives opened links in
// place of a browser. A test fills the cache or the dismissed version, adjusts config where
// needed, and then calls an operation with scene.service(). Results are read from the returned
// status, the store or the log.
class StatusScene {
public:
    explicit StatusScene(std::string running = "1.31.0+0") : database(store_.open()) {
        config.manifest_url = "https://127.0.0.1:9/m.json";
        config.download_url = "https://downloads.example/latest";
        config.current_version = std::move(running);
        config.platform = "linux";
        env.set("CORVANE_TEST_URL_LOG", url_log().string());
    }

    // Uses the configuration as it is at this moment, so a test that changes config has to do so
    // before asking for a service.
    UpdateService service() {
        return UpdateService(config, http::update_fallback_http_client().value(), database);
    }
    // Stores parsed JSON, so the text must be valid. A failed ASSERT in a helper leaves only the
    // helper; the calling test goes on.
    void cache(const std::string& text) {
        ASSERT_TRUE(
            db::set_setting(*database, "updates.cache", json::parse_json_value(text).value()));
    }
    // Writes the row directly, past the JSON parser, which is the way to store text that is not
    // JSON. The text is placed between single quotes in the statement and so must contain none.
    void cache_raw(const std::string& text) {
        test::SqliteFile(store_.file)
            .exec("INSERT OR REPLACE INTO settings(key, value_json) VALUES('updates.cache', '" +
                  text + "')");
    }
    void dismissed(const json::Value& value) {
        ASSERT_TRUE(db::set_setting(*database, "updates.dismissed_version", value));
    }
    std::filesystem::path url_log() const { return dir_ / "opened.txt"; }
    // Before a link has been opened there is no log file; the stream then fails to open and the
    // list stays empty.
    std::vector<std::string> opened() const {
        std::vector<std::string> lines;
        std::ifstream in(url_log());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    test::SqliteFile file() { return test::SqliteFile(store_.file); }

private:
    // Must stay above database: members are built in declaration order, and the constructor opens
    // database from this fixture.
    db::testing::StoreFixture store_;
    test::TempDir dir_;

public:
    test::EnvGuard env;
    std::shared_ptr<db::Database> database;
    UpdateConfig config;
};

std::string status_text(const UpdateStatus& status) {
    return json::to_compact_text(write_update_status(status));
}

TEST(CurrentUpdateStatus, ACacheThatIsNotAStatusGivesTheUnknownOne) {
    // The running version and platform come from the scene's configuration; without a usable cache
    // there is no checked_at.
    const std::string fresh =
        R"({"current_version":"1.31.0+0","ok":true,"platform":"linux","state":"unknown"})";
    {
        StatusScene scene;
        EXPECT_EQ(status_text(current_update_status(scene.service())), fresh);
    }
    // The last two are objects but still not statuses: one lacks state, the other has a number for
    // ok.
    for (const std::string stored : {"5", R"("x")", "null", R"({"ok":true,"current_version":"1"})",
                                     R"({"ok":1,"state":"up_to_date","current_version":"1"})"}) {
        SCOPED_TRACE(stored);
        StatusScene scene;
        scene.cache(stored);
        EXPECT_EQ(status_text(current_update_status(scene.service())), fresh);
    }
    StatusScene scene;
    scene.cache_raw("not json");
    EXPECT_EQ(status_text(current_update_status(scene.service())), fresh);
}

TEST(CurrentUpdateStatus, TheRunningProgramAndTheStoreHaveTheirSay) {
    // Version, platform and dismissed version differ from the scene's on purpose, so that a value
    // wrongly taken from the cache shows.
    const std::string offer =
        R"({"ok":true,"state":"available","current_version":"1.0.0","platform":"windows",)"
        R"("latest_version":"1.31.0+1","download_url":"https://old/link","dismissed_version":"1.30.0",)"
        R"("checked_at":"2026-03-07T14:05:09Z"})";
    {
        StatusScene scene;
        scene.cache(offer);
        // The cached 1.30.0 is gone because the store has no dismissed version of its own, while
        // the old download link and the check time are kept.
        EXPECT_EQ(status_text(current_update_status(scene.service())),
                  R"({"checked_at":"2026-03-07T14:05:09Z","current_version":"1.31.0+0",)"
                  R"("download_url":"https://old/link","latest_version":"1.31.0+1","ok":true,)"
                  R"("platform":"linux","state":"available"})");
    }
    // Once the running program equals or passes the offered 1.31.0+1, as after an update was
    // installed, the cached offer no longer holds. Only the state changes; latest_version is still
    // reported.
    for (const std::string running : {"1.31.0+1", "1.32.0"}) {
        SCOPED_TRACE(running);
        StatusScene scene(running);
        scene.cache(offer);
        const UpdateStatus status = current_update_status(scene.service());
        EXPECT_EQ(status.state, UpdateStateName::up_to_date);
        EXPECT_EQ(status.latest_version, "1.31.0+1");
        EXPECT_EQ(status.current_version, running);
    }
    {
        StatusScene scene;
        // An offer that names no version cannot be compared, and it is shown as up to date.
        scene.cache(R"({"ok":true,"state":"available","current_version":"1"})");
        EXPECT_EQ(current_update_status(scene.service()).state, UpdateStateName::up_to_date);
    }
    struct Dismissed {
        json::Value stored;
        // An empty string is still text and is returned as it is; a number or null reads as no
        // dismissed version.
        std::optional<std::string> read;
    };
    for (const Dismissed& d :
         {Dismissed{json::Value("1.32.0"), "1.32.0"}, Dismissed{json::Value(""), ""},
          Dismissed{json::Value(5), std::nullopt}, Dismissed{json::Value(nullptr), std::nullopt}}) {
        SCOPED_TRACE(d.stored.dump());
        StatusScene scene;
        scene.cache(offer);
        scene.dismissed(d.stored);
        // The direct read and the full status must agree, since both look at the same setting.
        EXPECT_EQ(dismissed_update_version(*scene.database), d.read);
        EXPECT_EQ(current_update_status(scene.service()).dismissed_version, d.read);
    }
}

TEST(DismissUpdate, DismissesTheOfferOrTheRunningVersion) {
    struct Case {
        std::string cached;
        std::string dismissed;
    };
    // The offered version is dismissed only while it is really on offer. A cached up_to_date with
    // 1.32.0 gives the running version, and so does an available 1.0.0, because it is older than
    // 1.31.0+0.
    const std::vector<Case> cases = {
        {R"({"ok":true,"state":"available","current_version":"1","latest_version":"1.32.0"})",
         "1.32.0"},
        {R"({"ok":true,"state":"up_to_date","current_version":"1","latest_version":"1.32.0"})",
         "1.31.0+0"},
        {R"({"ok":true,"state":"available","current_version":"1","latest_version":"1.0.0"})",
         "1.31.0+0"},
        {R"({"ok":false,"state":"error","current_version":"1"})", "1.31.0+0"},
        {R"({"ok":true,"state":"unavailable","current_version":"1"})", "1.31.0+0"},
        {"null", "1.31.0+0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cached);
        StatusScene scene;
        scene.cache(c.cached);
        const UpdateStatus status = dismiss_update_version(scene.service());
        EXPECT_EQ(status.dismissed_version, c.dismissed);
        EXPECT_EQ(db::get_setting(*scene.database, "updates.dismissed_version").value(),
                  json::Value(c.dismissed));
        // A second service reads the value back from the store, so this does not rest on the
        // status returned above.
        EXPECT_EQ(current_update_status(scene.service()).dismissed_version, c.dismissed);
        // The cache is left as it was.
        EXPECT_EQ(db::get_setting(*scene.database, "updates.cache").value(),
                  json::parse_json_value(c.cached).value());
    }
}

TEST(DismissUpdate, AStoreThatCannotKeepItStillReportsIt) {
    StatusScene scene;
    scene.cache(
        R"({"ok":true,"state":"available","current_version":"1","latest_version":"1.32.0"})");
    auto file = scene.file();
    // Installed after the cache is filled, as that also inserts into settings. No dismissed
    // version is stored yet, so writing the first one is an insert and meets the trigger.
    test::install_failing_trigger(file.handle(), test::SqlWrite::insert, "settings", "disk full");
    common::LogCapture logs;
    const UpdateStatus status = dismiss_update_version(scene.service());
    // The caller sees its choice accepted although it was not kept; the warning and the empty read
    // below show that it will not last.
    EXPECT_EQ(status.dismissed_version, "1.32.0");
    EXPECT_EQ(logs.count(common::LogLevel::warn, "app_lib::updates",
                         "Could not store dismissed update version: "),
              1u);
    EXPECT_EQ(dismissed_update_version(*scene.database), std::nullopt);
}

TEST(OpenUpdateDownload, OpensTheCachedLinkOrTheConfiguredOne) {
    struct Case {
        std::string cached;
        std::string configured;
        // Empty when the link is refused; the row then gives the expected error text.
        std::optional<std::string> opened;
        std::string error;
    };
    // The cached link comes first and the configured one is used when it is missing or blank. The
    // last two rows show that the configured link goes through the same checks as any other, with
    // the parser's message after a prefix.
    const std::vector<Case> cases = {
        {R"({"ok":true,"state":"available","current_version":"1","download_url":"https://cached/x"})",
         "https://downloads.example/latest", "https://cached/x", ""},
        {R"({"ok":true,"state":"available","current_version":"1","download_url":"   "})",
         "https://downloads.example/latest", "https://downloads.example/latest", ""},
        {R"({"ok":false,"state":"error","current_version":"1"})",
         "https://downloads.example/latest", "https://downloads.example/latest", ""},
        {"null", "https://downloads.example/latest", "https://downloads.example/latest", ""},
        {"null", "ftp://x", std::nullopt, "Update download link: Link must use http or https."},
        {"null", "", std::nullopt, "Update download link: Link is not a valid URL."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cached + " / " + c.configured);
        StatusScene scene;
        scene.cache(c.cached);
        scene.config.download_url = c.configured;
        const auto opened = open_update_download_link(scene.service());
        if (c.opened) {
            ASSERT_TRUE(opened) << opened.error().message;
            EXPECT_EQ(*opened, *c.opened);
            // Exactly one line means that the link was handed on once.
            EXPECT_EQ(scene.opened(), std::vector<std::string>{*c.opened});
        } else {
            ASSERT_FALSE(opened);
            EXPECT_EQ(opened.error(), (UpdateError{"update_open_failed", c.error, std::nullopt}));
            // A refused link must not reach the opener at all.
            EXPECT_TRUE(scene.opened().empty());
        }
    }
}

TEST(EmitUpdateStatus, SendsOneEngineEvent) {
    test::RecordingEventSink events;
    UpdateStatus status;
    // The only member set here, so the ok and unknown in the expected text are the defaults of a
    // new status.
    status.current_version = "1.31.0+0";
    emit_update_status(events, status);
    const auto sent = events.events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, "engine-event");
    // The event's own name travels inside the payload, under the general name engine-event, and
    // unset members are left out of the status.
    EXPECT_EQ(
        json::to_compact_text(sent[0].second),
        R"({"event":"update_status_changed","status":{"current_version":"1.31.0+0","ok":true,"state":"unknown"}})");
}

}  // namespace
}  // namespace corvane::updates
