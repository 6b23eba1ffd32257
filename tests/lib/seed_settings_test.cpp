/*
 * Checks how seed_settings fills the settings table of a fresh or partly filled store. Each test
 * builds a SeedCase, calls seed_settings with a config, and reads the result in one of two ways:
 * rows() looks at the raw text through a separate connection, stored() goes through the
 * application's own reader. The rules held are a fixed order of fourteen keys, one insert for each
 * missing key, no change to a key that is present, and a stop at the first store error.
 */
#include "lib/seed_settings.hpp"

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "db/settings.hpp"
#include "json/value.hpp"
#include "support/env_guard.hpp"
#include "support/sqlite_faults.hpp"
#include "support/sqlite_file.hpp"
#include "support/store_fixture.hpp"

namespace corvane::lib {
namespace {

using common::LogLevel;

// A store file and config.yaml of one case; ADB_DEVICE unset unless the case sets it.
struct SeedCase {
    // The order of members matters: database is opened from store, so store must come first, and
    // the database handle is released before store is destroyed.
    db::testing::StoreFixture store;
    std::shared_ptr<db::Database> database = store.open();
    test::EnvGuard env;

    // A device set in the developer's shell would otherwise take the place of the config value in
    // each case.
    SeedCase() { env.unset("ADB_DEVICE"); }

    // Goes through a real file and load_config, so malformed YAML is handled as it would be at
    // start-up.
    resources::ConfigMap config(const std::string& yaml) const {
        return resources::load_config(store.dir.write("config.yaml", yaml));
    }
    // key=value for every stored row, in the order the rows were inserted.
    std::vector<std::string> rows() const {
        // Opens the file by itself, so only what has been committed shows up, as raw text and not
        // as parsed JSON.
        test::SqliteFile file(store.file);
        std::vector<std::string> out;
        for (const auto& row : file.rows("SELECT key, value_json FROM settings ORDER BY rowid"))
            out.push_back(row[0] + "=" + row[1]);
        return out;
    }
    // The outer value() unwraps the read, the inner optional tells whether the row exists. An
    // absent key gives "<absent>", while a JSON null gives "null".
    std::string stored(std::string_view key) const {
        const auto value = db::get_setting(*database, key).value();
        return value ? json::to_compact_text(*value) : "<absent>";
    }
};

TEST(SeedSettings, AFreshStoreGetsTheFourteenKeysInOrderWithOneInsertEach) {
    SeedCase seed;
    std::vector<std::string> statements;
    // Recording is switched on after the store is open, so the statements that create the tables
    // are not in the list.
    ASSERT_TRUE(seed.database->run_holding_lock(
        [&](sqlite3* connection) { test::record_statements(connection, &statements); }));
    seed_settings(*seed.database, resources::ConfigMap());
    // Recording must end here: the connection holds a pointer to statements, which is destroyed
    // before the database is closed.
    ASSERT_TRUE(seed.database->run_holding_lock(
        [](sqlite3* connection) { test::record_statements(connection, nullptr); }));

    // These are JSON texts, so the kind of number is visible: the interval is kept as 1.0 and the
    // jitter as 10.
    EXPECT_EQ(seed.rows(), (std::vector<std::string>{
                               R"(adb_device="")",
                               R"(app_package="com.TechTreeGames.TheTower")",
                               "poll_interval=1.0",
                               "click_jitter_px=10",
                               R"(log_level="INFO")",
                               "dry_run=false",
                               "stream_max_size=0",
                               "stream_max_fps=0",
                               "stream_bit_rate_mbps=64",
                               R"(game_graphics_backend="auto")",
                               R"(detector_backend="model")",
                               "detector_auto_report=true",
                               "health_daily_enabled=true",
                               "engine.desired_running=false",
                           }));
    // The rows alone could have come from a single statement; counting those that begin with
    // INSERT proves one for each key.
    int inserts = 0;
    for (const auto& sql : statements)
        inserts += sql.rfind("INSERT", 0) == 0 ? 1 : 0;
    EXPECT_EQ(inserts, 14);
}

TEST(SeedSettings, FirstValuesComeFromTheEnvironmentAndConfigUnchecked) {
    struct Case {
        std::optional<std::string> adb_env;
        std::string yaml;
        std::string key;
        std::string stored;
    };
    // A set ADB_DEVICE wins over the config even when empty, and its spaces are kept; one that is
    // not UTF-8 is passed over for the config. A value of the wrong kind gives the default: 5555
    // without quotes is a number, not text, and 2.5 is no whole number. 9223372036854775808 is one
    // more than a signed 64-bit integer holds, so the jitter falls back to 10. Infinity and NaN
    // have no JSON form and are stored as null. A list or broken YAML gives the defaults.
    const Case cases[] = {
        {"", "adb_device: 10.0.0.5:5555", "adb_device", R"("")"},
        {" dev ", "adb_device: x", "adb_device", R"(" dev ")"},
        {std::string("\xff\xfe"), "adb_device: x", "adb_device", R"("x")"},
        {std::nullopt, "adb_device: 5555", "adb_device", R"("")"},
        {std::nullopt, "adb_device: \"5555\"", "adb_device", R"("5555")"},
        {std::nullopt, "poll_interval: 2", "poll_interval", "2.0"},
        {std::nullopt, "poll_interval: 0", "poll_interval", "0.0"},
        {std::nullopt, "poll_interval: 100", "poll_interval", "100.0"},
        {std::nullopt, "poll_interval: !custom 3", "poll_interval", "3.0"},
        {std::nullopt, "poll_interval: .inf", "poll_interval", "null"},
        {std::nullopt, "poll_interval: .nan", "poll_interval", "null"},
        {std::nullopt, "poll_interval: fast", "poll_interval", "1.0"},
        {std::nullopt, "click_jitter_px: 2.5", "click_jitter_px", "10"},
        {std::nullopt, "click_jitter_px: -3", "click_jitter_px", "-3"},
        {std::nullopt, "click_jitter_px: 9223372036854775808", "click_jitter_px", "10"},
        {std::nullopt, "log_level: debug", "log_level", R"("debug")"},
        {std::nullopt, "log_level: 5", "log_level", R"("INFO")"},
        {std::nullopt, "- adb_device: x\n- poll_interval: 2", "poll_interval", "1.0"},
        {std::nullopt, "adb_device: [unclosed", "adb_device", R"("")"},
        {std::nullopt, "adb_device: x\npoll_interval: : :", "poll_interval", "1.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.yaml);
        SeedCase seed;
        // An empty optional leaves the variable unset, which is a different case from setting it
        // to an empty string.
        if (c.adb_env)
            seed.env.set("ADB_DEVICE", *c.adb_env);
        seed_settings(*seed.database, seed.config(c.yaml));
        EXPECT_EQ(seed.stored(c.key), c.stored);
        // A bad value costs only itself: the full set of keys is still written.
        EXPECT_EQ(seed.rows().size(), 14u);
    }
}

TEST(SeedSettings, PresentKeysNeverChange) {
    SeedCase seed;
    ASSERT_TRUE(db::set_setting(*seed.database, "dry_run", json::Value(true)));
    // Stored as the whole number 5, so a rewrite as 5.0 would show as well as a change to the
    // config's 2.
    ASSERT_TRUE(db::set_setting(*seed.database, "poll_interval", json::Value(5)));
    {
        // Written as raw SQL, because set_setting stores JSON and could not produce this text. The
        // block ends the extra connection before seeding.
        test::SqliteFile file(seed.store.file);
        file.exec("INSERT INTO settings (key, value_json) VALUES ('log_level', 'not json')");
    }
    seed.env.set("ADB_DEVICE", "10.0.0.9:5555");
    seed_settings(*seed.database, seed.config("poll_interval: 2\nlog_level: DEBUG"));
    EXPECT_EQ(seed.stored("dry_run"), "true");
    EXPECT_EQ(seed.stored("poll_interval"), "5");
    // Unreadable text comes back as JSON null, not as absent, so seeding counts the key as
    // present.
    EXPECT_EQ(seed.stored("log_level"), "null");
    {
        test::SqliteFile file(seed.store.file);
        // Checks the raw column, since the null above would look the same if seeding had
        // overwritten the text.
        EXPECT_EQ(file.value("SELECT value_json FROM settings WHERE key = 'log_level'"),
                  "not json");
    }
    EXPECT_EQ(seed.stored("adb_device"), R"("10.0.0.9:5555")");
    // Three keys were there before, so eleven were added.
    EXPECT_EQ(seed.rows().size(), 14u);
}

TEST(SeedSettings, AFailingStoreStopsAtThatKeyWithOneError) {
    SeedCase seed;
    // The trigger refuses only log_level, the fifth key in seeding order, so four inserts succeed
    // first.
    ASSERT_TRUE(seed.database->run_holding_lock([](sqlite3* connection) {
        test::install_failing_trigger(connection, test::SqlWrite::insert, "settings",
                                      "no more settings", "NEW.key = 'log_level'");
    }));
    // Starts after the trigger is in place, so the single record counted below comes from seeding.
    common::LogCapture log;
    seed_settings(*seed.database, resources::ConfigMap());
    // The four earlier rows stay, so the keys are not written as one unit that is undone together.
    // The keys after log_level are missing because seeding stops there.
    EXPECT_EQ(seed.rows(), (std::vector<std::string>{
                               R"(adb_device="")",
                               R"(app_package="com.TechTreeGames.TheTower")",
                               "poll_interval=1.0",
                               "click_jitter_px=10",
                           }));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LogLevel::error);
    EXPECT_EQ(lines[0].target, "app_lib");
    EXPECT_EQ(lines[0].message, "Could not seed settings: no more settings");
}

// Here the store fails on reading, before seeding knows whether the first key is present; treating
// that as absent could overwrite a user's value.
TEST(SeedSettings, AFailingFirstReadWritesNothing) {
    SeedCase seed;
    ASSERT_TRUE(seed.database->run_holding_lock(
        [](sqlite3* connection) { test::install_read_fault(connection, 1); }));
    common::LogCapture log;
    seed_settings(*seed.database, resources::ConfigMap());
    // The fault was put on this connection, so it is taken off through the same one before the
    // results are judged.
    ASSERT_TRUE(seed.database->run_holding_lock(
        [](sqlite3* connection) { test::remove_read_fault(connection); }));
    EXPECT_TRUE(seed.rows().empty());
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LogLevel::error);
    EXPECT_EQ(lines[0].target, "app_lib");
    EXPECT_EQ(lines[0].message, "Could not seed settings: interrupted");
}

}  // namespace
}  // namespace corvane::lib
