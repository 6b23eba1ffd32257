/*
 * Checks the path from stored settings to the values the engine loop runs with, and the signature
 * that differs when those values change. The reading tests store rows with set_setting, call
 * read_loop_settings and compare the result field by field with the defaults or with defaults
 * changed in one place. The signature tests need no database: they change one thing between two
 * settings_signature calls and compare the arrays.
 */
#include "engine/runtime/settings.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/settings.hpp"
#include "support/automations/scripted_automation.hpp"
#include "support/sqlite_faults.hpp"
#include "support/store_fixture.hpp"

namespace corvane::engine::runtime {
namespace {

struct StoredCase {
    const char* name;
    const char* key;
    std::optional<json::Value> value;  // none: no row
    LoopSettings expected;
};

// Starts from the defaults, so a case names just the field it is about. The parameter is a plain
// function pointer, so the lambdas passed in must not capture anything.
LoopSettings with(void (*change)(LoopSettings&)) {
    LoopSettings settings;
    change(settings);
    return settings;
}

TEST(ReadLoopSettings, EachValueIsTakenOnlyInItsOwnKind) {
    const std::vector<StoredCase> cases = {
        {"poll interval as text", "poll_interval", json::Value("2"), LoopSettings{}},
        {"poll interval below range", "poll_interval", json::Value(0.01),
         with([](LoopSettings& s) { s.poll_interval = 0.1; })},
        {"poll interval above range", "poll_interval", json::Value(100),
         with([](LoopSettings& s) { s.poll_interval = 30.0; })},
        {"poll interval integer", "poll_interval", json::Value(2),
         with([](LoopSettings& s) { s.poll_interval = 2.0; })},
        {"backend legacy", "detector_backend", json::Value("legacy"),
         with([](LoopSettings& s) { s.backend = vision::Backend::legacy; })},
        {"backend Legacy", "detector_backend", json::Value("Legacy"), LoopSettings{}},
        {"backend legacy with a space", "detector_backend", json::Value("legacy "), LoopSettings{}},
        {"backend absent", "detector_backend", std::nullopt, LoopSettings{}},
        {"package absent", "app_package", std::nullopt, LoopSettings{}},
        {"package a number", "app_package", json::Value(5), LoopSettings{}},
        {"package empty", "app_package", json::Value(""),
         with([](LoopSettings& s) { s.app_package = ""; })},
        {"device a number", "adb_device", json::Value(5), LoopSettings{}},
        {"device a serial", "adb_device", json::Value("SIM123"),
         with([](LoopSettings& s) { s.adb_device = "SIM123"; })},
        {"dry run as text", "dry_run", json::Value("true"), LoopSettings{}},
        {"dry run true", "dry_run", json::Value(true),
         with([](LoopSettings& s) { s.dry_run = true; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db::testing::StoreFixture store;
        auto database = store.open();
        if (c.value) {
            ASSERT_TRUE(db::set_setting(*database, c.key, *c.value));
        }
        auto read = read_loop_settings(*database);
        // All five fields are compared although a case stores at most one key, so a value that
        // lands in the wrong field is noticed too.
        EXPECT_EQ(read.adb_device, c.expected.adb_device);
        EXPECT_EQ(read.app_package, c.expected.app_package);
        EXPECT_EQ(read.dry_run, c.expected.dry_run);
        EXPECT_EQ(read.backend, c.expected.backend);
        EXPECT_DOUBLE_EQ(read.poll_interval, c.expected.poll_interval);
    }
}

// Five rows that differ from the defaults are stored first. The defaults seen after the failed
// read therefore come from the fallback and not from missing rows.
TEST(ReadLoopSettings, AFailedReadGivesTheDefaults) {
    db::testing::StoreFixture store;
    auto database = store.open();
    ASSERT_TRUE(db::set_setting(*database, "adb_device", json::Value("SIM123")));
    ASSERT_TRUE(db::set_setting(*database, "app_package", json::Value("")));
    ASSERT_TRUE(db::set_setting(*database, "dry_run", json::Value(true)));
    ASSERT_TRUE(db::set_setting(*database, "detector_backend", json::Value("legacy")));
    ASSERT_TRUE(db::set_setting(*database, "poll_interval", json::Value(5)));
    // The fault goes in after the writes, which must still succeed.
    ASSERT_TRUE(database->run_holding_lock(
        [](sqlite3* connection) { test::install_read_fault(connection, 1); }));
    auto read = read_loop_settings(*database);
    EXPECT_EQ(read.adb_device, "");
    EXPECT_EQ(read.app_package, default_app_package);
    EXPECT_FALSE(read.dry_run);
    EXPECT_EQ(read.backend, vision::Backend::model);
    EXPECT_DOUBLE_EQ(read.poll_interval, 1.0);
}

// Infinity is not treated as a very large number: it gives 1.0, not the upper bound 30.0. NaN
// compares false with both bounds, so it needs a test of its own.
TEST(ClampPollInterval, KeepsTheRangeAndReplacesNonFiniteValues) {
    EXPECT_DOUBLE_EQ(clamp_poll_interval(0.05), 0.1);
    EXPECT_DOUBLE_EQ(clamp_poll_interval(31), 30.0);
    EXPECT_DOUBLE_EQ(clamp_poll_interval(2.5), 2.5);
    EXPECT_DOUBLE_EQ(clamp_poll_interval(std::numeric_limits<double>::infinity()), 1.0);
    EXPECT_DOUBLE_EQ(clamp_poll_interval(std::numeric_limits<double>::quiet_NaN()), 1.0);
}

class SignatureTest : public ::testing::Test {
protected:
    SignatureTest() {
        for (const char* id : {"static_gem", "workshop_upgrades"}) {
            auto automation = std::make_unique<test::ScriptedAutomation>(id);
            automation->set_enabled(true);
            automation->schema =
                json::Value::array({json::Value{{"key", "threshold"}, {"value", 1}}});
            // The raw pointer is taken before the move, after which automation is null. The list
            // owns the object, so the pointer is good for as long as the list keeps it.
            scripted.push_back(automation.get());
            list.push_back(std::move(automation));
        }
    }

    AutomationList list;
    std::vector<test::ScriptedAutomation*> scripted;
};

// The four places hold dry_run, the interval, the backend name and the automations, each of these
// as id, enabled flag and schema. The device and the package have no place in it.
TEST_F(SignatureTest, HoldsTheSettingsAndEveryAutomationsEntryInOrder) {
    LoopSettings settings;
    settings.dry_run = true;
    settings.poll_interval = 2.0;
    settings.backend = vision::Backend::legacy;
    auto signature = settings_signature(settings, list);
    ASSERT_EQ(signature.size(), 4u);
    EXPECT_EQ(signature[0], json::Value(true));
    EXPECT_EQ(signature[1], json::Value(2.0));
    EXPECT_EQ(signature[2], json::Value("legacy"));
    ASSERT_EQ(signature[3].size(), 2u);
    EXPECT_EQ(signature[3][0][0], json::Value("static_gem"));
    EXPECT_EQ(signature[3][0][1], json::Value(true));
    EXPECT_EQ(signature[3][1][2], scripted[1]->schema);
}

TEST_F(SignatureTest, AnAutomationSwitchedOffOrResetChangesIt) {
    LoopSettings settings;
    auto before = settings_signature(settings, list);
    // Shows that two calls with nothing changed agree; without this the inequalities below would
    // prove little.
    EXPECT_EQ(settings_signature(settings, list), before);

    scripted[0]->set_enabled(false);
    auto switched_off = settings_signature(settings, list);
    EXPECT_NE(switched_off, before);

    // Compared with switched_off and not with before, so the difference comes from the schema
    // alone.
    scripted[1]->schema[0]["value"] = 2;
    EXPECT_NE(settings_signature(settings, list), switched_off);
}

// The integer 1 becomes 1.0. A value that merely changes its number type must not look like a
// changed setting.
TEST_F(SignatureTest, NumbersCompareByValue) {
    LoopSettings settings;
    auto before = settings_signature(settings, list);
    scripted[1]->schema[0]["value"] = 1.0;
    EXPECT_EQ(settings_signature(settings, list), before);
}

}  // namespace
}  // namespace corvane::engine::runtime
