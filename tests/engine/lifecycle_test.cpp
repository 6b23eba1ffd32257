/*
 * Checks how start_engine and stop_engine move the automation list between the engine and its
 * thread, and what they reset, log and emit on the way. Each test builds an engine from a fixture,
 * picks a thread body that waits, fails or throws, and then looks at the engine, the captured log
 * and the recorded events. The fixture is declared before the engine, so it is destroyed after it
 * and the thread can still use its bodies. Where a body ends by itself, the test waits for that
 * before stopping, which keeps the order of events fixed.
 */
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "engine/engine_fixture.hpp"
#include "engine/lifecycle.hpp"
#include "game_state/tracker.hpp"
#include "support/poison.hpp"

namespace corvane::engine {
namespace {

using common::LogLevel;
using ::testing::ElementsAre;
using testing::EngineFixture;
using ::testing::IsEmpty;

constexpr std::string_view engine_target = "app_lib::engine";

// Compared with table_ids() to show that the whole list, in table order, survived a move.
std::vector<std::string> registry_ids(const AutomationList& automations) {
    std::vector<std::string> ids;
    for (const auto& automation : automations)
        ids.emplace_back(automation->id());
    return ids;
}

std::vector<std::string> table_ids() {
    std::vector<std::string> ids;
    for (const auto& entry : automations::registry_table)
        ids.emplace_back(entry.id);
    return ids;
}

// Ignores poison so that the reason can still be read in the test that poisons the tracker on
// purpose.
std::string game_state_reason(AutomationEngine& engine) {
    return engine.game_state_tracker->lock_ignoring_poison()->state().reason;
}

// Leftovers of an earlier run are planted first, to tell what a start resets from what it keeps:
// the counters go from 7 and 4.5 to zero and the last error is emptied, while the perception value
// stays.
TEST(StartEngine, MovesTheRegistryPublishesAndAnnouncesTheStart) {
    EngineFixture fixture;
    fixture.store("adb_device", "emulator-5554");
    AutomationEngine engine = fixture.build(fixture.bodies.waits_for_stop());
    *engine.perception->lock().value() = json::Value{{"discarded", 3}};
    *engine.last_error->lock().value() = "old failure";
    *engine.tick_counters->lock().value() = TickCounters{7, 4.5};
    common::LogCapture capture;

    start_engine(engine);
    ASSERT_TRUE(engine.engine_thread);
    EXPECT_TRUE(engine.running->load());
    // The fake clock has not been advanced, so the times can be compared exactly.
    EXPECT_EQ(engine.started_at, fixture.clock->now_mono());
    // The list is moved, not copied: engine.registry is empty while shared_registry holds the
    // automations.
    EXPECT_THAT(engine.registry, IsEmpty());
    ASSERT_TRUE(engine.shared_registry);
    EXPECT_EQ(registry_ids(*engine.shared_registry->lock().value()), table_ids());
    EXPECT_EQ(game_state_reason(engine), "engine_started");
    EXPECT_EQ(engine.tick_counters->lock().value()->tick_count, 0u);
    EXPECT_EQ(engine.tick_counters->lock().value()->last_tick_ms, 0.0);
    EXPECT_EQ(json::to_compact_text(**engine.perception->lock()), R"({"discarded":3})");
    EXPECT_FALSE(engine.last_error->lock().value()->has_value());
    EXPECT_EQ(capture.count(LogLevel::info, engine_target, "Engine started"), 1u);
    EXPECT_THAT(fixture.sink->payload_texts(), ElementsAre(R"({"event":"engine_started"})"));
    EXPECT_EQ(fixture.sink->events().at(0).name, "engine-event");

    // Stopping joins the thread, so the body's record is complete when it is read below. Before
    // the join the body might not have begun yet.
    stop_engine(engine);
    const auto starts = fixture.bodies.starts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].adb_device, "emulator-5554");
    EXPECT_EQ(starts[0].thread_name, "engine");
    EXPECT_EQ(starts[0].shared_automations, 14u);
    // The full list was published before the body began.
    ASSERT_EQ(starts[0].descriptors.size(), 14u);
    for (std::size_t index = 0; index < 14; ++index)
        EXPECT_EQ(starts[0].descriptors[index]["name"], automations::registry_table[index].id);
}

TEST(StartEngine, AStoredDeviceThatIsNoTextGivesTheEmptyDevice) {
    // Two cases, each with a fresh database: the number 5554, which is stored but is not text, and
    // no stored row at all.
    for (auto stored : {std::optional<json::Value>(5554), std::optional<json::Value>()}) {
        EngineFixture fixture;
        if (stored)
            fixture.store("adb_device", *stored);
        AutomationEngine engine = fixture.build(fixture.bodies.waits_for_stop());
        start_engine(engine);
        stop_engine(engine);
        ASSERT_EQ(fixture.bodies.starts().size(), 1u);
        EXPECT_EQ(fixture.bodies.starts()[0].adb_device, "");
    }
}

TEST(StartEngine, StartingTwiceChangesNothing) {
    EngineFixture fixture;
    AutomationEngine engine = fixture.build(fixture.bodies.waits_for_stop());
    common::LogCapture capture;
    start_engine(engine);
    const auto started_at = engine.started_at;
    // Moves the time on so that a second start that took effect would show as a started_at three
    // seconds later.
    fixture.clock->advance(std::chrono::seconds(3));
    start_engine(engine);
    EXPECT_EQ(engine.started_at, started_at);
    EXPECT_EQ(capture.count(LogLevel::info, engine_target, "Engine started"), 1u);
    EXPECT_EQ(fixture.sink->events().size(), 1u);
    stop_engine(engine);
    // Read after the stop has joined the thread, so a second body would have been recorded by now.
    EXPECT_EQ(fixture.bodies.starts().size(), 1u);
}

TEST(StopEngine, AnIdleEngineDoesNothing) {
    EngineFixture fixture;
    AutomationEngine engine = fixture.build();
    common::LogCapture capture;
    stop_engine(engine);
    // Looks for lines of any level, so the stop of an idle engine has to be fully silent, and the
    // game state keeps its first reason.
    EXPECT_THAT(capture.lines_of(engine_target), IsEmpty());
    EXPECT_THAT(fixture.sink->events(), IsEmpty());
    EXPECT_EQ(game_state_reason(engine), "initializing");
}

TEST(StopEngine, JoinsMovesBackAndAnnouncesOnce) {
    EngineFixture fixture;
    AutomationEngine engine = fixture.build(fixture.bodies.waits_for_stop());
    start_engine(engine);
    // Capture and cleared sink come after the start, so the counts below belong to the two stops
    // alone.
    common::LogCapture capture;
    fixture.sink->clear();

    stop_engine(engine);
    stop_engine(engine);
    EXPECT_FALSE(engine.running->load());
    EXPECT_FALSE(engine.engine_thread);
    EXPECT_FALSE(engine.shared_registry);
    EXPECT_EQ(registry_ids(engine.registry), table_ids());
    EXPECT_EQ(game_state_reason(engine), "engine_stopped");
    EXPECT_EQ(capture.count(LogLevel::info, engine_target, "Engine stopped"), 1u);
    EXPECT_THAT(fixture.sink->payload_texts(), ElementsAre(R"({"event":"engine_stopped"})"));
}

TEST(StopEngine, AfterTheBodyRecordedAFailureStillAnnouncesOnce) {
    EngineFixture fixture;
    AutomationEngine engine =
        fixture.build(fixture.bodies.fails_with("Recognition worker failed: x"));
    start_engine(engine);
    fixture.bodies.wait_for_finished(1);
    EXPECT_FALSE(engine.running->load());
    // The body has cleared running, but its thread is still held and needs joining. A stop that
    // looked only at running would skip the join, the move back and the announcement.
    ASSERT_TRUE(engine.engine_thread);
    common::LogCapture capture;
    fixture.sink->clear();

    stop_engine(engine);
    stop_engine(engine);
    EXPECT_EQ(capture.count(LogLevel::info, engine_target, "Engine stopped"), 1u);
    EXPECT_EQ(capture.count(LogLevel::error, engine_target, "join failed"), 0u);
    EXPECT_THAT(fixture.sink->payload_texts(), ElementsAre(R"({"event":"engine_stopped"})"));
    EXPECT_EQ(registry_ids(engine.registry), table_ids());
    // Stopping leaves the recorded failure in place, so it can still be read afterwards.
    EXPECT_EQ(**engine.last_error->lock(), "Recognition worker failed: x");
}

TEST(StartEngine, AfterARecordedFailureJoinsAndStartsAgain) {
    EngineFixture fixture;
    AutomationEngine engine = fixture.build(fixture.bodies.fails_with("boom"));
    start_engine(engine);
    fixture.bodies.wait_for_finished(1);
    // Begins after the first start, so the single "Engine started" counted below is the restart's.
    common::LogCapture capture;

    start_engine(engine);
    // The count runs on across both starts, so 2 means the second body has finished as well.
    fixture.bodies.wait_for_finished(2);
    EXPECT_EQ(fixture.bodies.starts().size(), 2u);
    EXPECT_EQ(capture.count(LogLevel::error, engine_target, "join failed"), 0u);
    EXPECT_EQ(capture.count(LogLevel::info, engine_target, "Engine started"), 1u);
    stop_engine(engine);
    // The second run failed again; the first run's text was cleared at its start.
    EXPECT_EQ(**engine.last_error->lock(), "boom");
    EXPECT_EQ(registry_ids(engine.registry), table_ids());
}

TEST(StartEngine, ClearsTheLastErrorOfAnEarlierRun) {
    EngineFixture fixture;
    AutomationEngine engine = fixture.build(fixture.bodies.waits_for_stop());
    *engine.last_error->lock().value() = "earlier";
    start_engine(engine);
    EXPECT_FALSE(engine.last_error->lock().value()->has_value());
    stop_engine(engine);
}

// A body that throws must not keep the stop from finishing: the exception's text is logged when
// the thread is joined, and the list, the reason and the announcement follow as in a normal stop.
TEST(JoinEngineThread, AnExceptionThatEscapesTheBodyIsLoggedAndTheStopGoesOn) {
    EngineFixture fixture;
    AutomationEngine engine = fixture.build(fixture.bodies.throws("boom"));
    common::LogCapture capture;
    start_engine(engine);
    fixture.bodies.wait_for_finished(1);

    stop_engine(engine);
    EXPECT_TRUE(
        capture.contains(LogLevel::error, engine_target, "Engine thread join failed: boom"));
    EXPECT_EQ(capture.count(LogLevel::info, engine_target, "Engine stopped"), 1u);
    EXPECT_EQ(registry_ids(engine.registry), table_ids());
    EXPECT_EQ(game_state_reason(engine), "engine_stopped");
}

// When no thread can be started, the engine must look as if it had never been started: the list is
// back in registry, running and started_at are unset, and nothing is announced. The log says
// "spawn" where the stored error says "start", so the two texts are checked separately.
TEST(StartEngine, AFailedSpawnLeavesTheEngineIdleWithItsError) {
    EngineFixture fixture;
    AutomationEngine engine =
        fixture.build(fixture.bodies.returns_at_once(),
                      testing::failing_starter("Resource temporarily unavailable"));
    common::LogCapture capture;
    start_engine(engine);

    EXPECT_TRUE(
        capture.contains(LogLevel::error, engine_target,
                         "Could not spawn engine thread: Resource temporarily unavailable"));
    EXPECT_EQ(**engine.last_error->lock(),
              "Could not start engine thread: Resource temporarily unavailable");
    EXPECT_FALSE(engine.running->load());
    EXPECT_FALSE(engine.started_at);
    EXPECT_FALSE(engine.engine_thread);
    EXPECT_FALSE(engine.shared_registry);
    EXPECT_EQ(registry_ids(engine.registry), table_ids());
    EXPECT_THAT(fixture.sink->events(), IsEmpty());
    EXPECT_FALSE(capture.contains(LogLevel::info, engine_target, "Engine started"));
}

// The tracker and the counters are only reset for a fresh view, so a poisoned lock there is passed
// over. The old values show it: the reason stays "initializing" through both start and stop, and
// the tick count stays 9 instead of going to 0.
TEST(StartEngine, PoisonedResetLocksAreSkippedAndTheRunGoesOn) {
    EngineFixture fixture;
    AutomationEngine engine = fixture.build(fixture.bodies.waits_for_stop());
    *engine.tick_counters->lock().value() = TickCounters{9, 2.0};
    test::poison(*engine.game_state_tracker);
    test::poison(*engine.tick_counters);
    common::LogCapture capture;

    start_engine(engine);
    EXPECT_TRUE(engine.running->load());
    EXPECT_EQ(game_state_reason(engine), "initializing");
    EXPECT_EQ(engine.tick_counters->lock_ignoring_poison()->tick_count, 9u);
    stop_engine(engine);
    EXPECT_EQ(game_state_reason(engine), "initializing");
    EXPECT_EQ(capture.count(LogLevel::info, engine_target, "Engine started"), 1u);
    EXPECT_EQ(capture.count(LogLevel::info, engine_target, "Engine stopped"), 1u);
    // One event for the start and one for the stop, despite the skipped resets.
    EXPECT_EQ(fixture.sink->events().size(), 2u);
}

// Unlike the tracker and the counters, these two are used even when poisoned: the old error must
// not outlive a new start, and the automations must come back from the shared list.
TEST(StartEngine, PoisonedLastErrorAndSharedListLocksAreStillUsed) {
    EngineFixture fixture;
    AutomationEngine engine = fixture.build(fixture.bodies.waits_for_stop());
    *engine.last_error->lock().value() = "earlier";
    test::poison(*engine.last_error);
    start_engine(engine);
    EXPECT_FALSE(engine.last_error->lock_ignoring_poison()->has_value());
    // Safe to do at any moment of the run, because the body reads the shared list with
    // lock_ignoring_poison too.
    test::poison(*engine.shared_registry);
    stop_engine(engine);
    EXPECT_EQ(registry_ids(engine.registry), table_ids());
}

// The inner scope destroys the engine while the fixture is still alive. The body leaves its loop
// only when running is cleared, so the wait after the scope would never return if dropping the
// engine did not stop it.
TEST(AutomationEngine, DroppingARunningEngineStopsAndJoinsItsThread) {
    EngineFixture fixture;
    {
        AutomationEngine engine = fixture.build(fixture.bodies.waits_for_stop());
        start_engine(engine);
    }
    fixture.bodies.wait_for_finished(1);
    EXPECT_EQ(fixture.bodies.starts().size(), 1u);
}

}  // namespace
}  // namespace corvane::engine
