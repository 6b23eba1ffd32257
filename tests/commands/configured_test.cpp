/*
 * Pins how the two configured readers differ: the device is trimmed and falls back to an empty
 * string, while the package is taken as stored and falls back to the game's package name. One
 * store serves the whole test, first empty, then with a run of stored values, then with its reads
 * made to fail.
 */
#include "commands/configured.hpp"

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "db/settings.hpp"
#include "support/sqlite_faults.hpp"
#include "support/store_fixture.hpp"

namespace corvane::commands {
namespace {

TEST(Configured, DeviceIsTrimmedTextElseEmptyAndPackageIsStoredTextElseDefault) {
    db::testing::StoreFixture store;
    auto database = store.open();
    EXPECT_EQ(read_configured_device(*database), "");
    EXPECT_EQ(read_configured_package(*database), "com.TechTreeGames.TheTower");

    struct Case {
        std::string stored;
        std::string device;
        std::string package;
    };
    // The stored column is JSON text, so `5555` without quotes is a number and counts as absent.
    // An empty string is still text, so the package stays empty and does not fall back.
    const Case cases[] = {
        {R"(" 10.0.0.5:5555 ")", "10.0.0.5:5555", " 10.0.0.5:5555 "},
        {R"("")", "", ""},
        {R"(" x ")", "x", " x "},
        {"5555", "", "com.TechTreeGames.TheTower"},
        {"5", "", "com.TechTreeGames.TheTower"},
        {"null", "", "com.TechTreeGames.TheTower"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(db::set_setting(*database, "adb_device", json::Value::parse(c.stored)));
        ASSERT_TRUE(db::set_setting(*database, "app_package", json::Value::parse(c.stored)));
        EXPECT_EQ(read_configured_device(*database), c.device) << c.stored;
        EXPECT_EQ(read_configured_package(*database), c.package) << c.stored;
    }

    // A read that fails (and is not logged) gives the same as an absent key.
    ASSERT_TRUE(db::set_setting(*database, "adb_device", json::Value("10.0.0.5:5555")));
    ASSERT_TRUE(db::set_setting(*database, "app_package", json::Value("x.y")));
    // The fault blocks reading but leaves the two settings in place, which is why the last check
    // finds the device again once it is removed.
    ASSERT_TRUE(database->run_holding_lock(
        [](sqlite3* connection) { test::install_read_fault(connection, 1); }));
    common::LogCapture log;
    EXPECT_EQ(read_configured_device(*database), "");
    EXPECT_EQ(read_configured_package(*database), "com.TechTreeGames.TheTower");
    EXPECT_TRUE(log.lines().empty());
    ASSERT_TRUE(database->run_holding_lock(
        [](sqlite3* connection) { test::remove_read_fault(connection); }));
    EXPECT_EQ(read_configured_device(*database), "10.0.0.5:5555");
}

}  // namespace
}  // namespace corvane::commands
