/*
 * Runs setup_app against a temporary data folder and a fake application, and judges it by the log
 * file, the services it leaves behind, the threads it starts and the calls made on the window. On
 * a good start the store opens first, the settings are seeded, health counting, updates and the
 * profile worker are set up, and the start line is logged. A store that cannot open ends in the
 * fatal dialog, a log folder that cannot be made ends in an error result. Environment and data
 * must be prepared before setup_app is called.
 */
#include "lib/setup.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "adb/adb_path.hpp"
#include "common/clock.hpp"
#include "common/health_sink.hpp"
#include "db/health_days.hpp"
#include "db/settings.hpp"
#include "game_profile/status.hpp"
#include "health/counts.hpp"
#include "http/clients.hpp"
#include "http/hosts.hpp"
#include "lib/startup_fixture.hpp"
#include "scrcpy/stream_state.hpp"
#include "support/env_guard.hpp"
#include "support/sqlite_file.hpp"
#include "support_reports/detector_report.hpp"
#include "vision/backend_report.hpp"
#include "vision/fallback_hook.hpp"

namespace corvane::lib {
namespace {

namespace fs = std::filesystem;
using test::FakeApplication;
using test::StartupEnvironment;

// Drops level and target but keeps positions, so an index found in the messages is also valid in
// the lines they came from.
std::vector<std::string> messages_of(const std::vector<StartupEnvironment::Line>& lines) {
    std::vector<std::string> messages;
    for (const auto& line : lines)
        messages.push_back(line.message);
    return messages;
}

// Gives the first message that begins with the prefix, or -1. Callers must check for -1 before
// using the result as an index.
std::ptrdiff_t index_of(const std::vector<std::string>& messages, const std::string& prefix) {
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (messages[i].rfind(prefix, 0) == 0)
            return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
}

TEST(SetupApp, FreshDataFolderOpensTheStoreAndLogsTheStart) {
    StartupEnvironment startup;
    FakeApplication fake;
    // Declared after fake, so it is destroyed first, while the application it was given still
    // exists.
    test::ProfileWorkerStop worker(fake.app);
    const auto result = setup_app(fake.app);
    ASSERT_TRUE(result.has_value()) << result.error();

    const auto lines = startup.log_lines();
    const auto messages = messages_of(lines);
    const auto opened = index_of(messages, "Database opened: ");
    const auto started = index_of(messages, "Corvane 1.31.0+0 started");
    ASSERT_GE(opened, 0) << ::testing::PrintToString(messages);
    // Being greater than opened, which is at least 0, also makes started a valid index for the
    // lines read next.
    ASSERT_GT(started, opened);
    EXPECT_EQ(lines[started].target, "app_lib");
    EXPECT_EQ(lines[started].level, "INFO");
    EXPECT_EQ(started + 1, static_cast<std::ptrdiff_t>(messages.size()));  // no WebKitGTK line

    // The store, at the data folder's vantor.db, and the screen stream, stopped.
    ASSERT_NE(fake.app->services.db, nullptr);
    ASSERT_NE(fake.app->services.stream, nullptr);
    const auto stream = scrcpy::stream_status_snapshot(*fake.app->services.stream);
    EXPECT_EQ(stream.state, "stopped");
    EXPECT_TRUE(stream.ok);
    EXPECT_TRUE(stream.stopped_at_ms.has_value());
    // The path is compared with the environment's own, which shows that the store did not land in
    // the real user's data folder.
    EXPECT_EQ(fake.app->services.db->path(), startup.database_file());
    EXPECT_TRUE(fs::is_regular_file(startup.database_file()));
    // The support-report draft holder, without a draft.
    ASSERT_NE(fake.app->services.reports, nullptr);
    // Two layers are opened here: value() unwraps the taking of the lock, and has_value() asks
    // about the draft inside it.
    EXPECT_FALSE(fake.app->services.reports->lock().value()->has_value());
    EXPECT_EQ(adb::adb_program(), test::startup_adb);
    EXPECT_FALSE(fake.app->shutdown_started.load());
    // A normal start makes no call on the window; only the failure path hides it.
    EXPECT_TRUE(fake.window.calls().empty());
    EXPECT_TRUE(fake.dialog_journal().empty());

    // Records from before the logger are not in the file.
    for (const auto& line : lines) {
        EXPECT_EQ(line.message.find("Config file not found"), std::string::npos);
        EXPECT_NE(line.target, "app_lib::resources") << line.message;
    }
}

TEST(SetupApp, InstallsTheHealthCountersAndCountsACleanStart) {
    StartupEnvironment startup;
    FakeApplication fake;
    test::ProfileWorkerStop worker(fake.app);
    ASSERT_TRUE(setup_app(fake.app).has_value());
    const auto& health = fake.app->services.health;
    ASSERT_NE(health, nullptr);
    // The shared sink and the service must be the same object, or events reported elsewhere would
    // be counted in a place that is not saved.
    EXPECT_EQ(common::shared_health_sink().get(), health.get());
    EXPECT_EQ(health->database(), fake.app->services.db);
    // The counts are held in memory, so they must be flushed before the table can show them.
    health->flush_health_day();
    const auto rows = db::list_health_days(*fake.app->services.db).value();
    ASSERT_EQ(rows.size(), 1u);
    const auto counts = health::read_counts_text(rows[0].state_json).value();
    EXPECT_EQ(counts.app_starts, 1u);
    EXPECT_EQ(counts.unclean_exits, 0u);
    // The marker stays true while the application runs. A later start that still finds it true
    // counts an unclean exit.
    EXPECT_EQ(db::get_setting(*fake.app->services.db, "health_running").value(), json::Value(true));
}

// The names of this process's threads.
std::vector<std::string> thread_names() {
    std::vector<std::string> names;
    // Linux keeps one folder for each thread here, and its comm file holds the thread's name, cut
    // to 15 characters. Names looked for must fit in that length.
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        // A thread can end between the listing and the read; it then gives no line and is left
        // out.
        if (std::getline(comm, name))
            names.push_back(name);
    }
    return names;
}

TEST(SetupApp, TheHealthUploadStartsOverTheHealthCounters) {
    // Its first step is two minutes away on the application's clock: nothing is sent here.
    StartupEnvironment startup;
    FakeApplication fake;
    test::ProfileWorkerStop worker(fake.app);
    // Threads of earlier starts in this process may still be there: only new ones count.
    auto count = [](const std::vector<std::string>& names, const char* name) {
        // Whole names are compared, so "health" does not also count "health-upload".
        return std::count(names.begin(), names.end(), name);
    };
    const auto before = thread_names();
    ASSERT_TRUE(setup_app(fake.app).has_value());
    ASSERT_NE(fake.app->services.health, nullptr);
    // A new thread names itself once it runs: the names are read until both have appeared.
    auto started = [&](const char* name) {
        // The difference leaves out threads that were there before: one "health" before and two
        // now gives 1.
        return count(thread_names(), name) - count(before, name);
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((started("health") < 1 || started("health-upload") < 1) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Read again after the wait and compared exactly, so two threads of one name would fail as
    // well as none.
    EXPECT_EQ(started("health"), 1);
    EXPECT_EQ(started("health-upload"), 1);
}

TEST(SetupApp, TheUpdateServiceFollowsTheHealthThreadsWithItsManifestLogged) {
    test::EnvGuard env;
    // With the variable unset the built-in manifest address applies, while the download address
    // set next must reach the config unchanged.
    env.unset("MORVEL_UPDATES_MANIFEST_URL");
    env.set("MORVEL_UPDATES_DOWNLOAD_URL", "https://downloads.example/latest");
    StartupEnvironment startup;
    FakeApplication fake;
    test::ProfileWorkerStop worker(fake.app);
    ASSERT_TRUE(setup_app(fake.app).has_value());
    const auto lines = startup.log_lines();
    const auto messages = messages_of(lines);
    const auto logged = index_of(messages, "Update manifest URL: ");
    ASSERT_GE(logged, 0) << ::testing::PrintToString(messages);
    // Together with the next check this fixes the place of the update service: after the store it
    // needs, before the start line.
    EXPECT_GT(logged, index_of(messages, "Database opened: "));
    EXPECT_LT(logged, index_of(messages, "Corvane 1.31.0+0 started"));
    EXPECT_EQ(lines[logged].target, "app_lib");
    EXPECT_EQ(lines[logged].level, "INFO");
    const auto& updates = fake.app->services.updates;
    ASSERT_NE(updates, nullptr);
    // The expected text is taken from the config, so the test ties the log to the value in use
    // without fixing the address itself.
    EXPECT_EQ(messages[logged], "Update manifest URL: " + updates->config.manifest_url);
    EXPECT_EQ(updates->config.download_url, "https://downloads.example/latest");
    EXPECT_EQ(updates->config.current_version, "1.31.0+0");
    EXPECT_EQ(updates->config.platform, "linux");
    EXPECT_EQ(updates->db, fake.app->services.db);
    EXPECT_EQ(updates->client.settings(), http::update_client_settings());
}

TEST(SetupApp, AStartAfterARunThatDidNotEndCountsAnUncleanExit) {
    StartupEnvironment startup;
    {
        // Prepares the file through a database of its own, released at the end of the block,
        // before setup_app opens the same file.
        auto earlier = db::open_database(startup.database_file(), common::system_clock());
        ASSERT_TRUE(earlier) << earlier.error();
        // Leaves the marker as a run would that stopped without ending properly.
        ASSERT_TRUE(db::set_setting(**earlier, "health_running", true));
    }
    FakeApplication fake;
    test::ProfileWorkerStop worker(fake.app);
    ASSERT_TRUE(setup_app(fake.app).has_value());
    fake.app->services.health->flush_health_day();
    const auto rows = db::list_health_days(*fake.app->services.db).value();
    ASSERT_EQ(rows.size(), 1u);
    // The single row belongs to this start; it carries the exit that the earlier run could not
    // count for itself.
    EXPECT_EQ(health::read_counts_text(rows[0].state_json).value().unclean_exits, 1u);
}

// An empty value still gives a line, with nothing after the colon. An unset variable and one that
// is not UTF-8 give none.
TEST(SetupApp, WebKitLineFollowsTheStartLineOnlyForUnicodeValues) {
    const struct {
        std::optional<std::string> value;
        std::optional<std::string> line;
    } cases[] = {
        {"1", "WebKitGTK: 1"},
        {"", "WebKitGTK: "},
        {std::nullopt, std::nullopt},
        {"\xff\xfe", std::nullopt},
    };
    for (const auto& c : cases) {
        StartupEnvironment startup;
        // Set before setup_app, which reads the variable while it runs; each row has an
        // environment of its own.
        if (c.value)
            startup.env().set("CORVANE_WEBKIT", *c.value);
        FakeApplication fake;
        test::ProfileWorkerStop worker(fake.app);
        ASSERT_TRUE(setup_app(fake.app).has_value());
        // Start-up's own lines: the device discovery thread may log between them.
        std::vector<StartupEnvironment::Line> own;
        for (const auto& line : startup.log_lines())
            if (line.target == "app_lib")
                own.push_back(line);
        const auto messages = messages_of(own);
        const auto started = index_of(messages, "Corvane 1.31.0+0 started");
        ASSERT_GE(started, 0);
        if (c.line) {
            // Exactly one line may follow: with the start line at index 4 there must be 6
            // messages, the last at index 5.
            ASSERT_EQ(static_cast<std::size_t>(started + 2), messages.size()) << *c.line;
            EXPECT_EQ(messages[started + 1], *c.line);
        } else {
            EXPECT_EQ(static_cast<std::size_t>(started + 1), messages.size());
        }
    }
}

bool has_thread(const std::string& name) {
    const auto names = thread_names();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Whether the thread's presence becomes `present` within 20 s (a new thread names itself first).
bool thread_becomes(const std::string& name, bool present) {
    // Returns as soon as the state is right; the limit is only reached on failure. The last line
    // looks once more, so a change at the very end still counts.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (has_thread(name) != present && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return has_thread(name) == present;
}

// Follows a vision fallback from the hook that setup_app installs to the outcome of the report.
// The setting is changed after the hook is in place, so only a read at the time of the fallback
// can give the expected answer.
TEST(SetupApp, TheFallbackHookStartsTheAutomaticReportOverTheServicesOfTheMoment) {
    StartupEnvironment startup;
    FakeApplication fake;
    test::ProfileWorkerStop worker(fake.app);
    // These three states belong to the whole process. They are cleared before set-up so that an
    // earlier test's hook or report cannot answer, and again at the end for the tests that follow.
    vision::reset_fallback_hook_for_test();
    vision::reset_vision_backend_report_for_test();
    support_reports::reset_detector_report_state_for_test();
    ASSERT_TRUE(setup_app(fake.app).has_value());
    EXPECT_EQ(fake.app->services.service_api_base, http::service_api_base());
    // Switched off after start-up: the report reads the store when the fallback comes, and ends
    // at its gate with nothing sent.
    ASSERT_TRUE(db::set_setting(*fake.app->services.db, "detector_auto_report", false));
    // The outcome is read from the stored backend report's "report" field, so a report must exist
    // before the hook is called.
    vision::store_backend_report(vision::VisionBackendReport{});
    vision::call_fallback_hook(json::Value::parse(R"({"stage":"budget","reason":"slow"})"));
    json::Value outcome = nullptr;
    // The outcome arrives later, so it is polled: 2000 turns of 10 ms give about 20 seconds. Null
    // means that there is none yet.
    for (int i = 0; i < 2000 && outcome.is_null(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const json::Value report = vision::vision_backend_report();
        outcome = report.is_object() ? report.at("report") : json::Value(nullptr);
    }
    EXPECT_EQ(outcome, "Automatic reports are off");
    vision::reset_fallback_hook_for_test();
    vision::reset_vision_backend_report_for_test();
    support_reports::reset_detector_report_state_for_test();
}

TEST(SetupApp, StartsTheProfileWorkerOverTheDataFolder) {
    StartupEnvironment startup;
    FakeApplication fake;
    test::ProfileWorkerStop worker(fake.app);
    ASSERT_TRUE(setup_app(fake.app).has_value());
    const auto profiles = fake.app->services.profiles;
    ASSERT_NE(profiles, nullptr);
    EXPECT_EQ(profiles->root, startup.data_dir() / "game-profiles");
    // The worker must share the application's store and not open a second one.
    EXPECT_EQ(profiles->database, fake.app->services.db);
    EXPECT_FALSE(profiles->start_error);
    // Until the worker has begun its first read the page sees it asked for.
    const auto first = game_profile::profile_status(*profiles);
    // The worker may already have begun by now, so "refreshing" is required only while no attempt
    // is recorded.
    if (!first.last_attempt_at) {
        EXPECT_EQ(first.status, "refreshing");
    }
    EXPECT_TRUE(thread_becomes("game-profile", true)) << ::testing::PrintToString(thread_names());
    // The start-up's adb lists no device.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    game_profile::GameProfileStatus status = first;
    // Starts from the status already taken and waits for the first read to fail, which it must do
    // with no device listed.
    while (status.status != "error" && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        status = game_profile::profile_status(*profiles);
    }
    EXPECT_EQ(status.status, "error");
    // The error is tested for presence first, since the pointer-like access is valid only when it
    // holds a text.
    EXPECT_TRUE(status.error && status.error->starts_with("No ADB devices found."))
        << status.error.value_or("<none>");
    // The failed read must not advance the generation.
    EXPECT_EQ(status.generation, 0u);

    // The thread seen was this worker's: it goes once the worker is stopped.
    ASSERT_TRUE(worker.stop());
    // Waits instead of looking once, because the thread's entry can outlast the stop by a moment.
    EXPECT_TRUE(thread_becomes("game-profile", false));
}

// The parameter says whether hiding the window fails, so both runs must reach the same end.
class DatabaseThatCannotOpen : public ::testing::TestWithParam<bool> {};

TEST_P(DatabaseThatCannotOpen, EndsThroughTheFatalDialog) {
    const bool hide_fails = GetParam();
    StartupEnvironment startup;
    // SQLite cannot open a folder as a database, and this holds whatever rights the user running
    // the tests has.
    fs::create_directories(startup.database_file());  // a folder where the file belongs
    // Opens the same path directly to learn the error text, so the expected message does not
    // depend on the SQLite release.
    const std::string sqlite_text =
        db::open_database(startup.database_file(), common::system_clock()).error();
    FakeApplication fake;
    test::ProfileWorkerStop worker(fake.app);
    if (hide_fails)
        fake.window.fail("hide");

    const auto result = setup_app(fake.app);
    // The result is a success although the store did not open: the failure has been dealt with
    // through the dialog, and the caller has nothing left to report.
    ASSERT_TRUE(result.has_value()) << result.error();

    const std::string message = "Corvane could not open its database at\n" +
                                startup.database_file().string() + "\n\n" + sqlite_text +
                                "\n\nIf the file is corrupt, move it aside and start Corvane "
                                "again. Your settings can be restored from a backup.";
    std::vector<StartupEnvironment::Line> errors;
    bool started = false;
    for (const auto& line : startup.log_lines()) {
        if (line.level == "ERROR")
            errors.push_back(line);
        // Looks for "started", which the error message does not contain: it says only "start".
        started = started || line.message.find("started") != std::string::npos;
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].target, "app_lib");
    EXPECT_EQ(errors[0].message, "Corvane could not start: " + message);
    EXPECT_FALSE(started);

    // The flag keeps a second start from bringing the hidden window back behind the dialog.
    EXPECT_TRUE(fake.app->shutdown_started.load());
    EXPECT_EQ(fake.app->services.db, nullptr);
    // The profile worker comes after the store, so it must not have been made.
    EXPECT_EQ(fake.app->services.profiles, nullptr);
    // Hidden first; the scripted dialog closes at once, which asks for exit code 1.
    EXPECT_EQ(fake.window.calls(), (std::vector<std::string>{"hide", "request_exit(1)"}));
    const auto journal = fake.dialog_journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0]["kind"], "message");
    EXPECT_EQ(journal[0]["title"], "Corvane could not start");
    EXPECT_EQ(journal[0]["message"], message);
}

// Bool() gives false and true, hence one run where hiding works and one where it fails.
INSTANTIATE_TEST_SUITE_P(HideWorksOrFails, DatabaseThatCannotOpen, ::testing::Bool());

TEST(SetupApp, LogFolderThatCannotBeMadeFailsBeforeTheStore) {
    StartupEnvironment startup;
    // A regular file stands where a folder is needed, so nothing can be created below it.
    const fs::path blocker = startup.dir().write("xdg-file", "a regular file");
    startup.env().set("XDG_DATA_HOME", blocker.string());
    FakeApplication fake;
    test::ProfileWorkerStop worker(fake.app);
    const auto result = setup_app(fake.app);
    // Unlike a store failure, this one is returned to the caller: no window call is made and no
    // store is opened.
    ASSERT_FALSE(result.has_value());
    const fs::path folder = blocker / "com.vantor.app" / "logs";
    // The message must name the folder, as there is no log file in which to look it up.
    EXPECT_NE(result.error().find(folder.string()), std::string::npos) << result.error();
    EXPECT_FALSE(fs::exists(startup.database_file()));
    EXPECT_EQ(fake.app->services.db, nullptr);
    EXPECT_TRUE(fake.window.calls().empty());
}

TEST(SetupApp, StoredLogLevelChangesNothing) {
    StartupEnvironment startup;
    {
        auto seeded = db::open_database(startup.database_file(), common::system_clock());
        ASSERT_TRUE(seeded.has_value()) << seeded.error();
        // Stored before the start, so setup_app has the chance to read it; the level in force must
        // still be info.
        ASSERT_TRUE(db::set_setting(**seeded, "log_level", "TRACE").has_value());
    }
    FakeApplication fake;
    test::ProfileWorkerStop worker(fake.app);
    ASSERT_TRUE(setup_app(fake.app).has_value());
    // The two records work as a pair: the info line proves that the logger is writing, so the
    // missing debug line is due to the level.
    common::logger("app_lib::db")->debug("a debug detail");
    common::logger("app_lib")->info("after");
    const auto messages = messages_of(startup.log_lines());
    EXPECT_EQ(index_of(messages, "a debug detail"), -1);
    EXPECT_GE(index_of(messages, "after"), 0);
}

TEST(SetupApp, SeedsTheSettingsAndGoesOnWhenSeedingFails) {
    StartupEnvironment startup;
    // A device from the developer's shell would otherwise be seeded into the store.
    startup.env().unset("ADB_DEVICE");
    {
        // The first start creates the table and fills it; the block ends its services before the
        // file is changed below.
        FakeApplication fake;
        test::ProfileWorkerStop worker(fake.app);
        ASSERT_TRUE(setup_app(fake.app).has_value());
        auto& database = *fake.app->services.db;
        EXPECT_EQ(db::get_setting(database, "engine.desired_running").value(), json::Value(false));
        EXPECT_EQ(db::get_setting(database, "app_package").value(),
                  json::Value("com.TechTreeGames.TheTower"));
        // The file logger outlives the application object, so it is removed here to let the second
        // start make its own.
        lib::remove_file_logger_for_test();
    }
    // With the old log gone, the lines read at the end come from the second start alone.
    fs::remove(startup.log_file());
    {
        test::SqliteFile file(startup.database_file());
        // Both keys must be missing for seeding to try them again. Since log_level comes before
        // dry_run, the refusal of the first also keeps the second from being written.
        file.exec("DELETE FROM settings WHERE key IN ('log_level', 'dry_run')");
        file.exec(
            "CREATE TRIGGER refuse_log_level BEFORE INSERT ON settings WHEN NEW.key = "
            "'log_level' BEGIN SELECT RAISE(ABORT, 'settings are read-only'); END");
    }
    FakeApplication fake;
    test::ProfileWorkerStop worker(fake.app);
    ASSERT_TRUE(setup_app(fake.app).has_value());
    ASSERT_NE(fake.app->services.db, nullptr);
    // The outer value() says that the read worked; the empty optional inside says that the row is
    // absent, so seeding stopped at the refused key.
    EXPECT_FALSE(db::get_setting(*fake.app->services.db, "dry_run").value().has_value());
    const auto lines = startup.log_lines();
    const auto messages = messages_of(lines);
    const auto failed = index_of(messages, "Could not seed settings: settings are read-only");
    const auto started = index_of(messages, "Corvane 1.31.0+0 started");
    ASSERT_GE(failed, 0) << ::testing::PrintToString(messages);
    EXPECT_EQ(lines[failed].level, "ERROR");
    EXPECT_EQ(lines[failed].target, "app_lib");
    // The start line comes after the error, so a failed seeding does not end the start.
    EXPECT_GT(started, failed);
}

}  // namespace
}  // namespace corvane::lib
