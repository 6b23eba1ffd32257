/*
 * Builds engines over a settings store and checks how stored values become switches and settings,
 * how conflicting battle modes are settled at startup, and how a later switch change is persisted.
 * Values have to be stored before fixture.build(), since building is what reads them. The outcome
 * is then compared in the registry's memory, in the stored rows and in the captured log lines,
 * which can differ from each other on purpose. Triggers, a read fault and a statement recorder are
 * put on the database to provoke failures or to see exactly what was written.
 */
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "engine/engine_fixture.hpp"
#include "engine/list_routines.hpp"
#include "engine/registry.hpp"
#include "game_state/tracker.hpp"
#include "support/sqlite_faults.hpp"
#include "support/sqlite_file.hpp"

namespace corvane::engine {
namespace {

using common::LogLevel;
using ::testing::ElementsAre;
using testing::EngineFixture;
using ::testing::IsEmpty;

constexpr std::string_view engine_target = "app_lib::engine";

// Puts the level in front of each text, so that comparing one vector covers level, wording and
// order together, as in "INFO Registered automation: static_gem (enabled=false)".
std::vector<std::string> messages(const common::LogCapture& capture) {
    std::vector<std::string> texts;
    for (const auto& line : capture.lines_of(engine_target))
        texts.push_back(std::string(common::log_level_name(line.level)) + " " + line.message);
    return texts;
}

// Ids come out in registry order, not in the order they were switched on, so expected lists in the
// tests must follow the registry.
std::vector<std::string> enabled_ids(AutomationList& automations) {
    std::vector<std::string> ids;
    for (auto& automation : automations) {
        if (automation->enabled())
            ids.emplace_back(automation->id());
    }
    return ids;
}

// Fails every write of the settings table with `message`, whether it inserts or replaces.
void fail_settings_writes(test::SqliteFile& file, std::string_view message,
                          std::string_view only_when = {}) {
    // A missing key is inserted while a stored one may be updated, so a single trigger would let
    // some writes through. `only_when` narrows both to rows matching an SQL condition, for example
    // one on NEW.key.
    test::install_failing_trigger(file.handle(), test::SqlWrite::insert, "settings", message,
                                  only_when);
    test::install_failing_trigger(file.handle(), test::SqlWrite::update, "settings", message,
                                  only_when);
}

TEST(BuildEngine, WithoutStoredKeysRegistersEveryAutomationInOrderWithItsDefault) {
    EngineFixture fixture;
    common::LogCapture capture;
    AutomationEngine engine = fixture.build();

    std::vector<std::string> expected;
    for (const auto& entry : automations::registry_table)
        expected.push_back("INFO Registered automation: " + std::string(entry.id) +
                           " (enabled=false)");
    // The whole vector is compared, so any additional engine message during a plain build fails
    // the test as well.
    EXPECT_EQ(messages(capture), expected);
    ASSERT_EQ(engine.registry.size(), 14u);
    for (std::size_t index = 0; index < engine.registry.size(); ++index)
        EXPECT_EQ(engine.registry[index]->id(), automations::registry_table[index].id);
    EXPECT_THAT(enabled_ids(engine.registry), IsEmpty());
    // Defaults live in memory only: building must not write a row for a switch that nobody has
    // stored.
    EXPECT_THAT(fixture.rows(), IsEmpty());
}

TEST(BuildEngine, HandsTheFactoryTheSharedParts) {
    EngineFixture fixture;
    AutomationEngine engine = fixture.build();
    EXPECT_EQ(fixture.automations.given_db, fixture.database);
    // The address is compared, so handing the factory an equal copy of the config would fail; it
    // has to be the same object.
    EXPECT_EQ(fixture.automations.given_config, &*fixture.config);
    EXPECT_EQ(fixture.automations.given_gem_detector, engine.gem_detector);
    EXPECT_EQ(fixture.automations.given_wave_tracker, engine.wave_tracker);
}

TEST(BuildEngine, StartsWithEmptySharedStatesAndTheConfiguredDetector) {
    EngineFixture fixture;
    AutomationEngine engine = fixture.build();

    EXPECT_FALSE(engine.started_at);
    EXPECT_FALSE(engine.engine_thread);
    EXPECT_FALSE(engine.shared_registry);
    EXPECT_FALSE(engine.running->load());
    // lock() returns a result wrapped around the guard, hence the two dereferences here and
    // value() followed by an arrow below. The perception starts as an empty object, not as null.
    EXPECT_EQ(json::to_compact_text(**engine.perception->lock()), "{}");
    EXPECT_THAT(**engine.descriptors->lock(), IsEmpty());
    EXPECT_FALSE(engine.last_error->lock().value()->has_value());
    EXPECT_EQ(engine.tick_counters->lock().value()->tick_count, 0u);
    EXPECT_EQ(engine.tick_counters->lock().value()->last_tick_ms, 0.0);
    EXPECT_EQ(engine.game_state_tracker->lock().value()->state().reason, "initializing");
    EXPECT_EQ(engine.gem_detector->lock().value()->static_match_threshold, 0.9);
    EXPECT_FALSE(engine.wave_tracker->lock().value()->wave);
}

// `key` and `value` are what is stored before the build; `id` and `operation` name the automation
// call to look up afterwards. An empty `expected_arguments` means that the call must not happen at
// all.
struct StoredValueCase {
    const char* name;
    std::string key;
    json::Value value;
    std::string id;
    std::string operation;
    std::vector<json::Value> expected_arguments;
};

TEST(BuildEngine, AppliesOnlyStoredValuesOfTheRightKind) {
    // A switch is taken only from a JSON boolean and settings only from a JSON object. The text
    // "true" and the array [1] are therefore ignored, while {} is still applied although it has no
    // members.
    const std::vector<StoredValueCase> cases = {
        {"text true is no switch",
         "automation.static_gem.enabled",
         "true",
         "static_gem",
         "set_enabled",
         {}},
        {"boolean switch",
         "automation.static_gem.enabled",
         true,
         "static_gem",
         "set_enabled",
         {true}},
        {"false switch",
         "automation.moving_gem.enabled",
         false,
         "moving_gem",
         "set_enabled",
         {false}},
        {"array settings",
         "automation.restart_run.settings",
         json::Value::array({1}),
         "restart_run",
         "apply_settings",
         {}},
        {"empty object settings",
         "automation.restart_run.settings",
         json::Value::object(),
         "restart_run",
         "apply_settings",
         {json::Value::object()}},
        {"object settings",
         "automation.restart_run.settings",
         json::Value{{"delay_secs", 3}},
         "restart_run",
         "apply_settings",
         {json::Value{{"delay_secs", 3}}}},
    };
    for (const StoredValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own fixture, so neither stored keys nor recorded calls carry over
        // into the next one.
        EngineFixture fixture;
        fixture.store(c.key, c.value);
        common::LogCapture capture;
        AutomationEngine engine = fixture.build();
        EXPECT_EQ(fixture.automations.calls_of(c.id, c.operation), c.expected_arguments);
        // Only the argument list {true} means the switch ended up on. The settings cases, the
        // ignored text and {false} all compare unequal, so their log line has to say
        // enabled=false.
        const bool on = c.expected_arguments == std::vector<json::Value>{true};
        EXPECT_TRUE(capture.contains(
            LogLevel::info, engine_target,
            "Registered automation: " + c.id + " (enabled=" + (on ? "true" : "false") + ")"));
    }
}

TEST(BuildEngine, ABuilderMakesItsIdInItsPlaceBeforeTheStoredValuesAreApplied) {
    EngineFixture fixture;
    fixture.store("automation.app_watchdog.enabled", true);
    test::ScriptedAutomation* made = nullptr;
    const db::Database* given_db = nullptr;
    fixture.automations.builders["app_watchdog"] = [&](const RegistryParts& parts) {
        given_db = parts.db.get();
        auto automation = std::make_unique<test::ScriptedAutomation>("app_watchdog");
        // The raw pointer is taken before ownership passes to the caller; it stays valid only
        // while the engine's registry holds the automation.
        made = automation.get();
        return automation;
    };
    AutomationEngine engine = fixture.build();

    ASSERT_NE(made, nullptr);
    EXPECT_EQ(given_db, fixture.database.get());
    // A builder replaces the object, not the position: app_watchdog keeps its place at index 7 of
    // the registry.
    EXPECT_EQ(engine.registry[7].get(), made);
    EXPECT_EQ(&fixture.automations.automation("app_watchdog"), made);
    // The builder returned an untouched automation, so the switch being on shows that the stored
    // value was applied after it was made.
    EXPECT_TRUE(made->enabled());
    // operator[] throws for an id that a builder made, whereas automation() finds it as well as
    // those without a builder.
    EXPECT_THROW(fixture.automations["app_watchdog"], std::out_of_range);
    EXPECT_EQ(&fixture.automations.automation("static_gem"), &fixture.automations["static_gem"]);
}

TEST(BuildEngine, AFailingReadKeepsTheDefaultAndLogsNothingOfIt) {
    EngineFixture fixture;
    fixture.store("automation.static_gem.enabled", true);
    fixture.store("automation.restart_run.settings", json::Value{{"delay_secs", 3}});
    // The fault goes in after both values are stored and before the build, so there is something
    // to apply and only reading it can fail.
    ASSERT_TRUE(fixture.database->run_holding_lock(
        [](sqlite3* connection) { test::install_read_fault(connection, 1); }));

    common::LogCapture capture;
    AutomationEngine engine = fixture.build();
    EXPECT_THAT(fixture.automations.calls_of("static_gem", "set_enabled"), IsEmpty());
    EXPECT_THAT(fixture.automations.calls_of("restart_run", "apply_settings"), IsEmpty());
    // Both counts are 14: the registration lines make up the entire engine output, and no extra
    // line reports the failed read.
    EXPECT_EQ(capture.lines_of(engine_target).size(), 14u);
    EXPECT_EQ(capture.count(LogLevel::info, engine_target, "(enabled=false)"), 14u);
}

// `stored_on` lists the switches stored as true before the build. `final_on` is in registry order,
// and `rows` is the complete content of the settings afterwards, including rows the exclusions
// added.
struct ExclusionCase {
    const char* name;
    std::vector<std::string> stored_on;
    std::vector<std::string> final_on;
    std::vector<std::string> rows;
};

TEST(BuildEngine, StartupExclusionsLeaveOneFarmOrNukeModeAndStoreWhatTheySwitchOff) {
    // farm_demon_mode wins over demon_mode, and nuke_fleet wins over farm_nuke. The winner's
    // exclusions are stored as false even where no row existed: with farm_nuke alone, rows for
    // farm_demon_mode and nuke_fleet appear. demon_mode alone writes nothing, and it may stay on
    // together with nuke_fleet.
    const std::vector<ExclusionCase> cases = {
        {"demon_mode and farm_demon_mode",
         {"demon_mode", "farm_demon_mode"},
         {"farm_demon_mode"},
         {"automation.demon_mode.enabled=false", "automation.farm_demon_mode.enabled=true",
          "automation.farm_nuke.enabled=false", "automation.nuke_fleet.enabled=false"}},
        {"nuke_fleet and farm_nuke",
         {"nuke_fleet", "farm_nuke"},
         {"nuke_fleet"},
         {"automation.farm_demon_mode.enabled=false", "automation.farm_nuke.enabled=false",
          "automation.nuke_fleet.enabled=true"}},
        {"demon_mode and nuke_fleet",
         {"demon_mode", "nuke_fleet"},
         {"demon_mode", "nuke_fleet"},
         {"automation.demon_mode.enabled=true", "automation.farm_demon_mode.enabled=false",
          "automation.farm_nuke.enabled=false", "automation.nuke_fleet.enabled=true"}},
        {"only demon_mode", {"demon_mode"}, {"demon_mode"}, {"automation.demon_mode.enabled=true"}},
        {"farm_nuke alone",
         {"farm_nuke"},
         {"farm_nuke"},
         {"automation.farm_demon_mode.enabled=false", "automation.farm_nuke.enabled=true",
          "automation.nuke_fleet.enabled=false"}},
    };
    for (const ExclusionCase& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture fixture;
        for (const std::string& id : c.stored_on)
            fixture.store("automation." + id + ".enabled", true);
        common::LogCapture capture;
        AutomationEngine engine = fixture.build();
        EXPECT_EQ(enabled_ids(engine.registry), c.final_on);
        EXPECT_EQ(fixture.rows(), c.rows);
        // The registration lines show the stored switches, before the exclusions.
        for (const std::string& id : c.stored_on)
            EXPECT_TRUE(capture.contains(LogLevel::info, engine_target,
                                         "Registered automation: " + id + " (enabled=true)"));
    }
}

TEST(BuildEngine, AFailedExclusionWriteSwitchesOffInMemoryOnly) {
    EngineFixture fixture;
    for (const char* id : {"demon_mode", "farm_demon_mode", "nuke_fleet"})
        fixture.store("automation." + std::string(id) + ".enabled", true);
    const auto before = fixture.rows();
    // The triggers are installed through a separate handle on the same file, after the switches
    // are stored, so the preparation succeeds and only the writes made during the build fail.
    test::SqliteFile file(fixture.files.file);
    fail_settings_writes(file, "disk full");

    common::LogCapture capture;
    AutomationEngine engine = fixture.build();
    // The exclusions still take effect in the running engine, although the rows keep all three
    // switches as true. A failed write is logged and does not stop the build.
    EXPECT_THAT(enabled_ids(engine.registry), ElementsAre("farm_demon_mode"));
    EXPECT_EQ(fixture.rows(), before);
    EXPECT_TRUE(capture.contains(LogLevel::error, engine_target,
                                 "Could not persist farm_demon_mode exclusions: disk full"));
}

TEST(BattleModeExclusions, TheTableAndNothingForOtherIds) {
    auto row = [](std::string_view id) {
        auto excluded = battle_mode_exclusions(id);
        return std::vector<std::string>(excluded.begin(), excluded.end());
    };
    EXPECT_THAT(row("demon_mode"), ElementsAre("farm_demon_mode"));
    EXPECT_THAT(row("nuke_fleet"), ElementsAre("farm_nuke", "farm_demon_mode"));
    EXPECT_THAT(row("farm_nuke"), ElementsAre("nuke_fleet", "farm_demon_mode"));
    // The relation is symmetric: each exclusion listed for one mode also stands in the other
    // mode's row. Keep both sides in step when changing the table, or the result would depend on
    // which mode is enabled last.
    EXPECT_THAT(row("farm_demon_mode"), ElementsAre("farm_nuke", "nuke_fleet", "demon_mode"));
    EXPECT_THAT(row("static_gem"), IsEmpty());
    // Ids are matched whole, so the beginning of a known id excludes nothing.
    EXPECT_THAT(row("demon"), IsEmpty());
}

TEST(SetAutomationEnabled, AnUnknownIdReadsAndWritesNothing) {
    EngineFixture fixture;
    AutomationEngine engine = fixture.build();
    std::vector<std::string> statements;
    // Recording starts after the build, so the engine's own startup statements are not in the
    // list.
    ASSERT_TRUE(fixture.database->run_holding_lock(
        [&](sqlite3* connection) { test::record_statements(connection, &statements); }));
    auto outcome = set_automation_enabled(engine.registry, *fixture.database, "nuke", true);
    // `statements` is destroyed before the fixture and its database, so the recorder must be
    // detached first or it could write into a dead vector.
    ASSERT_TRUE(fixture.database->run_holding_lock(
        [](sqlite3* connection) { test::record_statements(connection, nullptr); }));
    ASSERT_TRUE(outcome);
    // An unknown id is a successful outcome holding not_found; the error side is kept for failures
    // of the store.
    EXPECT_EQ(*outcome, Lookup::not_found);
    EXPECT_THAT(statements, IsEmpty());
}

TEST(SetAutomationEnabled, EnablingStoresTheExclusionsInOneTransaction) {
    EngineFixture fixture;
    AutomationEngine engine = fixture.build();
    // This is set directly in memory and leaves no row, so the farm_nuke row expected below can
    // only come from the call under test.
    fixture.automations["farm_nuke"].set_enabled(true);
    std::vector<std::string> statements;
    ASSERT_TRUE(fixture.database->run_holding_lock(
        [&](sqlite3* connection) { test::record_statements(connection, &statements); }));
    auto outcome = set_automation_enabled(engine.registry, *fixture.database, "nuke_fleet", true);
    ASSERT_TRUE(fixture.database->run_holding_lock(
        [](sqlite3* connection) { test::record_statements(connection, nullptr); }));
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(*outcome, Lookup::found);
    // The five are BEGIN, one write each for nuke_fleet, farm_nuke and farm_demon_mode, and
    // COMMIT. A transaction per key would give more.
    ASSERT_EQ(statements.size(), 5u);
    EXPECT_EQ(statements.front(), "BEGIN DEFERRED");
    EXPECT_EQ(statements.back(), "COMMIT");
    EXPECT_THAT(fixture.rows(), ElementsAre("automation.farm_demon_mode.enabled=false",
                                            "automation.farm_nuke.enabled=false",
                                            "automation.nuke_fleet.enabled=true"));
    EXPECT_THAT(enabled_ids(engine.registry), ElementsAre("nuke_fleet"));
}

TEST(SetAutomationEnabled, AFailingLastKeyLeavesEverythingAsItWas) {
    EngineFixture fixture;
    AutomationEngine engine = fixture.build();
    fixture.automations["farm_nuke"].set_enabled(true);
    fixture.store("automation.farm_nuke.enabled", true);
    test::SqliteFile file(fixture.files.file);
    // Only the write of nuke_fleet's own key fails. Exclusion rows written before it have to be
    // rolled back, otherwise farm_nuke would read false and a farm_demon_mode row would remain.
    fail_settings_writes(file, "no room", "NEW.key = 'automation.nuke_fleet.enabled'");

    auto outcome = set_automation_enabled(engine.registry, *fixture.database, "nuke_fleet", true);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "no room");
    EXPECT_THAT(fixture.rows(), ElementsAre("automation.farm_nuke.enabled=true"));
    EXPECT_THAT(enabled_ids(engine.registry), ElementsAre("farm_nuke"));
    // The single recorded call is the one from the setup above. Switches in memory must not change
    // until the store has succeeded, or memory and rows would disagree after an error.
    EXPECT_THAT(fixture.automations.calls_of("farm_nuke", "set_enabled"), ElementsAre(true));
    EXPECT_THAT(fixture.automations.calls_of("nuke_fleet", "set_enabled"), IsEmpty());
}

TEST(SetAutomationEnabled, DisablingOrAnIdWithoutExclusionsWritesOnlyItsOwnKey) {
    for (auto [id, enabled] :
         {std::pair{"nuke_fleet", false}, std::pair{"workshop_upgrades", true}}) {
        SCOPED_TRACE(id);
        EngineFixture fixture;
        AutomationEngine engine = fixture.build();
        // Everything is switched on first so that an unwanted exclusion would show. Disabling
        // nuke_fleet must leave 13 of 14 on, and enabling workshop_upgrades must leave all 14.
        for (auto& automation : engine.registry)
            automation->set_enabled(true);
        auto outcome = set_automation_enabled(engine.registry, *fixture.database, id, enabled);
        ASSERT_TRUE(outcome) << outcome.error();
        EXPECT_EQ(*outcome, Lookup::found);
        EXPECT_THAT(fixture.rows(), ElementsAre("automation." + std::string(id) +
                                                ".enabled=" + (enabled ? "true" : "false")));
        EXPECT_EQ(enabled_ids(engine.registry).size(), enabled ? 14u : 13u);
    }
}

}  // namespace
}  // namespace corvane::engine
