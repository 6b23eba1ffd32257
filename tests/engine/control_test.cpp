/*
 * Drives the engine's control operations (switching an automation, patching its settings, listing
 * descriptors, emitting events) over scripted automations, a recording sink and a SQLite file. A
 * typical test builds an engine from the fixture, makes one call, and then looks at the traces it
 * may leave: stored rows, calls on the automation, sink events and log lines. Failures come in
 * through SQL triggers, a read fault, a failing sink or poisoned mutexes, to show what stays
 * untouched. Tests of a running engine use a thread body that waits for the stop, so nothing but
 * the operation under test changes the published list, and they end with stop_engine.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "engine/control.hpp"
#include "engine/engine_fixture.hpp"
#include "engine/lifecycle.hpp"
#include "support/poison.hpp"
#include "support/sqlite_faults.hpp"
#include "support/sqlite_file.hpp"

namespace corvane::engine {
namespace {

using common::LogLevel;
using ::testing::ElementsAre;
using testing::EngineFixture;
using ::testing::IsEmpty;

// Log checks are limited to this target, so lines from other parts of the program cannot break an
// expectation of no lines.
constexpr std::string_view engine_target = "app_lib::engine";

// Both kinds of write are blocked because a setting may be new (insert) or already stored
// (update). The message comes back as the error text of the failed write. Rows that a test needs
// must be stored before this call.
void fail_settings_writes(test::SqliteFile& file, std::string_view message) {
    test::install_failing_trigger(file.handle(), test::SqlWrite::insert, "settings", message);
    test::install_failing_trigger(file.handle(), test::SqlWrite::update, "settings", message);
}

// Looks an entry up by name, so callers need not know its position. A missing name gives JSON
// null, which equals neither true nor false.
json::Value descriptor_of(const DescriptorList& descriptors, std::string_view id) {
    for (const json::Value& descriptor : descriptors) {
        if (descriptor["name"] == id)
            return descriptor;
    }
    return nullptr;
}

TEST(EmitEngineEvent, EmitsEngineEventAndPassesTheSinkErrorOn) {
    EngineFixture fixture;
    AutomationEngine engine = fixture.build();
    ASSERT_TRUE(emit_engine_event(engine, json::Value{{"event", "claim"}}));
    fixture.sink->failing = true;
    auto failed = emit_engine_event(engine, json::Value{{"event", "claim"}});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "window gone");
    // The engine thread's form, through the handle alone.
    EXPECT_FALSE(emit_engine_event(fixture.sink.get(), json::Value{{"event", "claim"}}));
    // The failing sink still records what it is handed, so one delivery and two failures make
    // three events.
    ASSERT_EQ(fixture.sink->events().size(), 3u);
    EXPECT_EQ(fixture.sink->events()[0].name, "engine-event");
    EXPECT_EQ(fixture.sink->events()[2].name, "engine-event");
    // A null sink handle is answered with an error, not a crash.
    EXPECT_FALSE(emit_engine_event(nullptr, json::Value::object()));
}

TEST(ToggleAutomation, EnablingExcludesAndEmitsOneEventForTheNamedAutomation) {
    EngineFixture fixture;
    // The row is stored before the build, so the engine starts with farm_nuke switched on and the
    // toggle has something to exclude.
    fixture.store("automation.farm_nuke.enabled", true);
    AutomationEngine engine = fixture.build();
    common::LogCapture capture;

    EXPECT_TRUE(toggle_automation(engine, "nuke_fleet", true));
    EXPECT_FALSE(fixture.automations["farm_nuke"].enabled());
    EXPECT_TRUE(fixture.automations["nuke_fleet"].enabled());
    EXPECT_EQ(fixture.stored("automation.farm_nuke.enabled"), "false");
    EXPECT_EQ(fixture.stored("automation.nuke_fleet.enabled"), "true");
    // Two automations changed, but the one switched off by the exclusion gets no event of its own.
    // The payload is compared as whole text, in which the keys stand in sorted order.
    EXPECT_THAT(
        fixture.sink->payload_texts(),
        ElementsAre(R"({"enabled":true,"event":"automation_toggled","name":"nuke_fleet"})"));
    EXPECT_TRUE(capture.contains(LogLevel::info, engine_target, "Automation 'nuke_fleet' enabled"));

    // Without this the next check would see the enabling event as well and fail on two elements.
    fixture.sink->clear();
    EXPECT_TRUE(toggle_automation(engine, "nuke_fleet", false));
    EXPECT_TRUE(
        capture.contains(LogLevel::info, engine_target, "Automation 'nuke_fleet' disabled"));
    EXPECT_THAT(
        fixture.sink->payload_texts(),
        ElementsAre(R"({"enabled":false,"event":"automation_toggled","name":"nuke_fleet"})"));
}

TEST(ToggleAutomation, AnUnknownIdIsFalseWithoutLineOrEvent) {
    EngineFixture fixture;
    AutomationEngine engine = fixture.build();
    common::LogCapture capture;
    // The id is only the beginning of the real name nuke_fleet, so this also shows that names are
    // matched whole.
    EXPECT_FALSE(toggle_automation(engine, "nuke", true));
    EXPECT_THAT(capture.lines_of(engine_target), IsEmpty());
    EXPECT_THAT(fixture.sink->events(), IsEmpty());
    EXPECT_THAT(fixture.rows(), IsEmpty());
}

TEST(ToggleAutomation, AFailingWriteChangesNothingAndARunningEngineRepublishes) {
    EngineFixture fixture;
    AutomationEngine engine = fixture.build(fixture.bodies.waits_for_stop());
    start_engine(engine);
    // Drops the events of the start, so that the check for no events concerns the toggle alone.
    fixture.sink->clear();
    // A stale list shows whether the toggle published again.
    engine.descriptors->lock().value()->clear();
    // A second handle on the same database file. The triggers become part of its schema, so they
    // also stop writes made through the engine's own connection.
    test::SqliteFile file(fixture.files.file);
    fail_settings_writes(file, "disk full");
    common::LogCapture capture;

    // The answer is the same false as for an unknown id; the error line in the log is what tells
    // the two apart.
    EXPECT_FALSE(toggle_automation(engine, "static_gem", true));
    EXPECT_TRUE(
        capture.contains(LogLevel::error, engine_target, "Automation toggle failed: disk full"));
    EXPECT_THAT(fixture.sink->events(), IsEmpty());
    EXPECT_FALSE(fixture.automations["static_gem"].enabled());
    // The published list was emptied above, so fourteen entries can only come from a new
    // publication. The failed toggle therefore republishes, and the entry shows the switch still
    // off.
    const DescriptorList published = list_automation_descriptors(engine);
    ASSERT_EQ(published.size(), 14u);
    EXPECT_EQ(descriptor_of(published, "static_gem")["enabled"], false);
    stop_engine(engine);
}

TEST(ToggleAutomation, WhileRunningThePublishedListShowsTheNewSwitchAtOnce) {
    EngineFixture fixture;
    AutomationEngine engine = fixture.build(fixture.bodies.waits_for_stop());
    start_engine(engine);
    EXPECT_EQ(descriptor_of(list_automation_descriptors(engine), "moving_gem")["enabled"], false);
    EXPECT_TRUE(toggle_automation(engine, "moving_gem", true));
    // The thread body does nothing but wait, so the new value cannot come from an engine tick: the
    // toggle has published it before returning.
    EXPECT_EQ(descriptor_of(list_automation_descriptors(engine), "moving_gem")["enabled"], true);
    stop_engine(engine);
    // The switch was set on the shared automation itself, so it outlasts the run.
    EXPECT_TRUE(fixture.automations["moving_gem"].enabled());
}

TEST(UpdateAutomationSettings, MergesOneLevelAndAppliesThePatchAlone) {
    struct Case {
        const char* name;
        // No value means that there is no row at all, which differs from a stored empty object.
        std::optional<json::Value> stored;
        SettingsPatch patch;
        std::string expected_stored;
    };
    // A patch replaces top-level keys whole: options {a, b} patched with options {c} ends as {c},
    // where a deep merge would keep all three. A stored value that is not an object, such as the
    // array, is discarded and the patch starts from an empty object.
    const std::vector<Case> cases = {
        {"onto an object",
         json::Value{{"delay_secs", 2}, {"match_threshold", 0.8}},
         {{"match_threshold", 0.9}},
         R"({"delay_secs":2,"match_threshold":0.9})"},
        {"onto an array",
         json::Value::array({1, 2}),
         {{"match_threshold", 0.9}},
         R"({"match_threshold":0.9})"},
        {"an object value replaces the whole entry",
         json::Value{{"options", {{"a", 1}, {"b", 2}}}},
         {{"options", {{"c", 3}}}},
         R"({"options":{"c":3}})"},
        {"an empty patch onto nothing", std::nullopt, {}, "{}"},
        {"an empty patch onto an object",
         json::Value{{"delay_secs", 2}},
         {},
         R"({"delay_secs":2})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case keeps rows, recorded calls and events from carrying over.
        EngineFixture fixture;
        if (c.stored)
            fixture.store("automation.restart_run.settings", *c.stored);
        AutomationEngine engine = fixture.build();
        // The build may already apply stored settings, so the calls are counted after it and the
        // update has to add exactly one.
        const std::size_t applied_at_build =
            fixture.automations.calls_of("restart_run", "apply_settings").size();
        common::LogCapture capture;

        auto outcome = update_automation_settings(engine, "restart_run", c.patch);
        ASSERT_TRUE(outcome) << outcome.error();
        EXPECT_EQ(*outcome, Lookup::found);
        EXPECT_EQ(fixture.stored("automation.restart_run.settings"), c.expected_stored);
        const auto applied = fixture.automations.calls_of("restart_run", "apply_settings");
        ASSERT_EQ(applied.size(), applied_at_build + 1);
        // The automation gets the patch and not the merged entry. In the first case it sees only
        // match_threshold 0.9, while the row also keeps delay_secs 2. An empty patch is still
        // applied, logged and announced.
        EXPECT_EQ(applied.back(), json::Value(c.patch));
        EXPECT_TRUE(capture.contains(
            LogLevel::info, engine_target,
            "Automation 'restart_run' settings updated: " + json::to_compact_text(c.patch)));
        EXPECT_THAT(fixture.sink->payload_texts(),
                    ElementsAre(R"({"event":"automation_settings_updated","name":"restart_run"})"));
    }
}

TEST(UpdateAutomationSettings, TheLoggedPatchStaysOnOneLine) {
    EngineFixture fixture;
    AutomationEngine engine = fixture.build();
    common::LogCapture capture;
    ASSERT_TRUE(update_automation_settings(engine, "static_gem", {{"match_threshold", 0.9}}));
    ASSERT_TRUE(update_automation_settings(engine, "static_gem", {{"a\nb", "x\ny"}}));
    EXPECT_TRUE(
        capture.contains(LogLevel::info, engine_target,
                         R"(Automation 'static_gem' settings updated: {"match_threshold":0.9})"));
    // In the raw string the backslash and the n are two characters, the JSON escape. A real line
    // break in a key or value therefore cannot split the log line.
    EXPECT_TRUE(capture.contains(LogLevel::info, engine_target,
                                 R"(Automation 'static_gem' settings updated: {"a\nb":"x\ny"})"));
}

TEST(UpdateAutomationSettings, AnUnknownNameReadsStoresAndAppliesNothing) {
    EngineFixture fixture;
    AutomationEngine engine = fixture.build();
    std::vector<std::string> statements;
    // The recorder goes on after the build, so the statements of the build are not in the list. It
    // is set while the database lock is held, since it changes the connection the engine uses.
    ASSERT_TRUE(fixture.database->run_holding_lock(
        [&](sqlite3* connection) { test::record_statements(connection, &statements); }));
    auto outcome = update_automation_settings(engine, "restart", {{"a", 1}});
    // The recorder holds a pointer to the local vector, which is destroyed before the fixture and
    // its connection, so it has to come off first.
    ASSERT_TRUE(fixture.database->run_holding_lock(
        [](sqlite3* connection) { test::record_statements(connection, nullptr); }));
    ASSERT_TRUE(outcome);
    // An unknown name is a successful answer with not_found; the error side is left to failures of
    // the store.
    EXPECT_EQ(*outcome, Lookup::not_found);
    EXPECT_THAT(statements, IsEmpty());
    EXPECT_THAT(fixture.sink->events(), IsEmpty());
}

TEST(UpdateAutomationSettings, AFailingReadOrWriteAnswersItsTextAndAppliesNothing) {
    for (bool failing_read : {true, false}) {
        SCOPED_TRACE(failing_read ? "read" : "write");
        EngineFixture fixture;
        fixture.store("automation.restart_run.settings", json::Value{{"delay_secs", 2}});
        AutomationEngine engine = fixture.build();
        const std::size_t applied_at_build =
            fixture.automations.calls_of("restart_run", "apply_settings").size();
        test::SqliteFile file(fixture.files.file);
        if (failing_read) {
            // The fault is installed after the build and hits the read of the old entry, which the
            // merge needs before it can write.
            ASSERT_TRUE(fixture.database->run_holding_lock(
                [](sqlite3* connection) { test::install_read_fault(connection, 1); }));
        } else {
            fail_settings_writes(file, "disk full");
        }
        common::LogCapture capture;

        auto outcome = update_automation_settings(engine, "restart_run", {{"delay_secs", 5}});
        ASSERT_FALSE(outcome);
        // The text "interrupted" is SQLite's own message for an interrupted statement; "disk full"
        // is the message given to the triggers.
        EXPECT_EQ(outcome.error(), failing_read ? "interrupted" : "disk full");
        // The patch reaches the automation only once the store has accepted it, so a failure
        // leaves the row and the running settings in step.
        EXPECT_EQ(fixture.automations.calls_of("restart_run", "apply_settings").size(),
                  applied_at_build);
        EXPECT_THAT(fixture.sink->events(), IsEmpty());
        // Unlike a failed toggle, a failed update writes no log line: the caller receives the
        // text.
        EXPECT_THAT(capture.lines_of(engine_target), IsEmpty());
        if (failing_read) {
            // The fault comes off before the row is read back below.
            ASSERT_TRUE(fixture.database->run_holding_lock(
                [](sqlite3* connection) { test::remove_read_fault(connection); }));
        }
        EXPECT_EQ(fixture.stored("automation.restart_run.settings"), R"({"delay_secs":2})");
    }
}

TEST(UpdateAutomationSettings, WhileRunningAppliesUnderTheSharedListAndRepublishes) {
    EngineFixture fixture;
    AutomationEngine engine = fixture.build(fixture.bodies.waits_for_stop());
    start_engine(engine);
    // Marked copies show whether the update published again.
    for (json::Value& descriptor : **engine.descriptors->lock())
        descriptor["stale"] = true;
    // A poisoned shared list is still taken.
    test::poison(*engine.shared_registry);

    ASSERT_TRUE(update_automation_settings(engine, "restart_run", {{"delay_secs", 4}}).value() ==
                Lookup::found);
    EXPECT_EQ(fixture.automations.calls_of("restart_run", "apply_settings").back(),
              (json::Value{{"delay_secs", 4}}));
    const DescriptorList published = list_automation_descriptors(engine);
    ASSERT_EQ(published.size(), 14u);
    // A freshly described entry has no such key, so its absence shows that the list was replaced
    // and not edited in place.
    EXPECT_FALSE(published[2].contains("stale"));
    stop_engine(engine);
}

TEST(EngineEvents, AFailingSinkNeverStopsAnOperation) {
    EngineFixture fixture;
    AutomationEngine engine = fixture.build(fixture.bodies.waits_for_stop());
    // Set before the start, so that the first event of the run fails as well.
    fixture.sink->failing = true;
    start_engine(engine);
    EXPECT_TRUE(engine.running->load());
    EXPECT_TRUE(toggle_automation(engine, "static_gem", true));
    EXPECT_EQ(update_automation_settings(engine, "static_gem", {}).value(), Lookup::found);
    stop_engine(engine);
    EXPECT_FALSE(engine.running->load());
    // One event each for the start, the toggle, the update and the stop: every one was attempted
    // although the sink refused them all.
    EXPECT_EQ(fixture.sink->events().size(), 4u);
    EXPECT_EQ(fixture.stored("automation.static_gem.enabled"), "true");
}

TEST(ListAutomationDescriptors, IdleDescribesTheRegistryRunningGivesThePublishedCopy) {
    EngineFixture fixture;
    fixture.automations.statuses["nuke_fleet"] = json::Value{{"next_wave", 40}};
    AutomationEngine engine = fixture.build(fixture.bodies.waits_for_stop());

    const DescriptorList idle = list_automation_descriptors(engine);
    ASSERT_EQ(idle.size(), 14u);
    for (std::size_t index = 0; index < idle.size(); ++index) {
        // Comparing by index also fixes the order: descriptors come in the order of the registry.
        EXPECT_EQ(idle[index], engine.registry[index]->describe());
    }
    EXPECT_EQ(idle[4]["status"]["next_wave"], 40);
    EXPECT_THAT(**engine.descriptors->lock(), IsEmpty());  // nothing published while idle

    start_engine(engine);
    // The registry could not produce this list, so getting it back proves that a running engine
    // answers from the published copy.
    engine.descriptors->lock().value()->assign(1, json::Value{{"name", "only"}});
    EXPECT_THAT(list_automation_descriptors(engine), ElementsAre(json::Value{{"name", "only"}}));
    test::poison(*engine.descriptors);
    // A poisoned published list reads as empty instead of raising an error.
    EXPECT_THAT(list_automation_descriptors(engine), IsEmpty());
    stop_engine(engine);
}

TEST(PublishDescriptors, SwapsTheListInAndKeepsTheOldOneWhenPoisoned) {
    EngineFixture fixture;
    AutomationEngine engine = fixture.build();
    common::PoisonMutex<DescriptorList> descriptors(DescriptorList{json::Value("old")});
    // Publication does not need a running engine; it takes the list to fill and the automations to
    // describe.
    publish_descriptors(descriptors, engine.registry);
    ASSERT_EQ(descriptors.lock().value()->size(), 14u);
    EXPECT_EQ((**descriptors.lock())[0]["name"], "static_gem");

    common::PoisonMutex<DescriptorList> poisoned(DescriptorList{json::Value("old")});
    test::poison(poisoned);
    publish_descriptors(poisoned, engine.registry);
    // The ordinary lock fails on a poisoned mutex, which is why the publication left the list
    // alone. The check has to ignore the poison to look inside.
    EXPECT_THAT(*poisoned.lock_ignoring_poison(), ElementsAre(json::Value("old")));
}

}  // namespace
}  // namespace corvane::engine
