/*
 * Checks the JSON snapshot that engine_status builds from an engine's shared state. The tests
 * build an engine through EngineFixture with a scripted thread body, put known values into the
 * state that the engine and its thread share, then compare the snapshot's values or its compact
 * text. Time comes from the fixture's clock, which the tests move by hand, so uptimes are exact.
 * Where a test depends on something the engine thread does, it waits for that before taking the
 * snapshot. Tests that start a thread stop the engine before the fixture goes away.
 */
#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/engine_fixture.hpp"
#include "engine/lifecycle.hpp"
#include "engine/status.hpp"
#include "game_state/game_state_json.hpp"
#include "support/poison.hpp"
#include "vision/backend_report.hpp"
#include "wave_tracker/wave_tracker.hpp"

namespace corvane::engine {
namespace {

using testing::EngineFixture;
using namespace std::chrono_literals;

std::vector<std::string> keys_of(const json::Value& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    return keys;
}

// The vision report is process-wide: every test here starts and ends without one.
class EngineStatus : public ::testing::Test {
protected:
    void SetUp() override { vision::reset_vision_backend_report_for_test(); }
    void TearDown() override { vision::reset_vision_backend_report_for_test(); }
};

TEST_F(EngineStatus, AfterBuildHoldsTheTenKeysWithTheirInitialValues) {
    EngineFixture fixture;
    AutomationEngine engine = fixture.build();
    const json::Value status = engine_status(engine);

    // ElementsAre compares order as well as content, so the keys must come out sorted by name, and
    // an added, missing or renamed key fails here.
    EXPECT_THAT(keys_of(status),
                ::testing::ElementsAre("battle", "game_state", "last_error", "last_tick_ms",
                                       "next_nuke_wave", "perception", "running", "tick_count",
                                       "uptime_seconds", "vision"));
    // The compact text shows the written form, so 0.0 is told apart from 0 and null from a missing
    // key.
    const std::string text = json::to_compact_text(status);
    for (const char* part : {R"("last_error":null)", R"("last_tick_ms":0.0)",
                             R"("next_nuke_wave":null)", R"("perception":{})", R"("running":false)",
                             R"("tick_count":0)", R"("uptime_seconds":0.0)", R"("vision":null)"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
    }
    // One clock reading serves both expected sections, so they are computed for the same moment as
    // the snapshot; the clock is not advanced in between.
    const auto now = fixture.clock->now_mono();
    EXPECT_EQ(status["battle"], wave_tracker::wave_status_json(**engine.wave_tracker->lock(), now));
    EXPECT_EQ(status["game_state"],
              game_state::game_state_json(**engine.game_state_tracker->lock(), now));
}

TEST_F(EngineStatus, VisionIsTheStoredBackendReport) {
    EngineFixture fixture;
    AutomationEngine engine = fixture.build();
    vision::VisionBackendReport report;
    report.fallback = "model missing";
    vision::store_backend_report(report);
    const json::Value status = engine_status(engine);
    EXPECT_EQ(status["vision"], vision::backend_report_json(report));
    EXPECT_EQ(status["vision"]["fallback"], "model missing");
}

TEST_F(EngineStatus, UptimeIsRoundedToOneDecimalWhileRunning) {
    struct Case {
        std::chrono::milliseconds elapsed;
        double uptime;
    };
    // 12250 ms is 12.25 s, a tie that must round up to 12.3 and not to the even digit 12.2. The
    // value is exact in binary, so the tie is a real one.
    for (const Case c : {Case{12240ms, 12.2}, Case{12250ms, 12.3}, Case{0ms, 0.0}}) {
        SCOPED_TRACE(c.elapsed.count());
        EngineFixture fixture;
        AutomationEngine engine = fixture.build(fixture.bodies.waits_for_stop());
        start_engine(engine);
        fixture.clock->advance(c.elapsed);
        const json::Value status = engine_status(engine);
        EXPECT_EQ(status["uptime_seconds"].get<double>(), c.uptime);
        EXPECT_EQ(status["running"], true);
        stop_engine(engine);
    }
}

TEST_F(EngineStatus, APassWrittenThroughTheHandlesReadsRounded) {
    EngineFixture fixture;
    // The body writes its counters once, then idles until the running flag clears, so the values
    // stay put while the test reads them and stop_engine can end the thread.
    AutomationEngine engine = fixture.build([](EngineThreadHandles handles) {
        **handles.tick_counters->lock() = TickCounters{3, 12.34};
        while (handles.running->load())
            std::this_thread::sleep_for(1ms);
    });
    start_engine(engine);
    // The write happens on the engine thread, so the test polls until it shows; a snapshot taken
    // right after the start could still hold the initial zeroes.
    while (engine.tick_counters->lock().value()->tick_count != 3)
        std::this_thread::sleep_for(1ms);
    const json::Value status = engine_status(engine);
    EXPECT_EQ(json::to_compact_text(status["last_tick_ms"]), "12.3");
    EXPECT_EQ(status["tick_count"], 3);
    stop_engine(engine);
}

TEST_F(EngineStatus, NoUptimeAfterAFailureOrAFailedSpawn) {
    {
        EngineFixture fixture;
        AutomationEngine engine = fixture.build(fixture.bodies.fails_with("loop failed"));
        start_engine(engine);
        // The failure is recorded on the engine thread; without this wait the snapshot could still
        // see the engine running and no error.
        fixture.bodies.wait_for_finished(1);
        fixture.clock->advance(5s);
        // The start time is still set after the failure, so the 0.0 below comes from the engine no
        // longer running and not from a missing start time, even though 5 s have passed.
        ASSERT_TRUE(engine.started_at);
        const json::Value status = engine_status(engine);
        EXPECT_EQ(json::to_compact_text(status["uptime_seconds"]), "0.0");
        EXPECT_EQ(status["running"], false);
        EXPECT_EQ(status["last_error"], "loop failed");
        stop_engine(engine);
    }
    {
        EngineFixture fixture;
        // Here the thread itself cannot be started: the starter's message ends up in last_error
        // behind a fixed prefix, and uptime stays 0.0.
        AutomationEngine engine =
            fixture.build(fixture.bodies.returns_at_once(),
                          testing::failing_starter("Resource temporarily unavailable"));
        start_engine(engine);
        fixture.clock->advance(5s);
        const json::Value status = engine_status(engine);
        EXPECT_EQ(json::to_compact_text(status["uptime_seconds"]), "0.0");
        EXPECT_EQ(status["last_error"],
                  "Could not start engine thread: Resource temporarily unavailable");
    }
}

TEST_F(EngineStatus, NextNukeWaveOnlyFromASignedIntegerInNukeFleetsStatus) {
    struct Case {
        const char* name;
        std::optional<json::Value> status;
        bool without_nuke_fleet;
        std::string expected;
    };
    // The type decides, not just the value: 2500 passes while 2500.0 gives null. The range ends at
    // the largest signed 64-bit integer, so the unsigned maximum gives null instead of wrapping to
    // -1. Negative numbers pass unchanged.
    const std::vector<Case> cases = {
        {"negative", json::Value{{"next_wave", -5}}, false, "-5"},
        {"integer", json::Value{{"next_wave", 2500}}, false, "2500"},
        {"float", json::Value{{"next_wave", 2500.0}}, false, "null"},
        {"beyond i64", json::Value{{"next_wave", std::numeric_limits<std::uint64_t>::max()}}, false,
         "null"},
        {"largest i64", json::Value{{"next_wave", std::numeric_limits<std::int64_t>::max()}}, false,
         "9223372036854775807"},
        {"null", json::Value{{"next_wave", nullptr}}, false, "null"},
        {"text", json::Value{{"next_wave", "12"}}, false, "null"},
        {"no key", json::Value::object(), false, "null"},
        {"no status", json::Value(nullptr), false, "null"},
        {"no nuke_fleet", json::Value{{"next_wave", 7}}, true, "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture fixture;
        // The "no status" row holds a JSON null inside the optional, so it is stored like the
        // other rows.
        if (c.status)
            fixture.automations.statuses["nuke_fleet"] = *c.status;
        AutomationEngine engine = fixture.build(fixture.bodies.waits_for_stop());
        if (c.without_nuke_fleet) {
            // Running, with a published list that has no nuke_fleet.
            start_engine(engine);
            // The list is copied out, filtered without the lock, then written back under a second
            // lock. The status value 7 still exists in this row, so null shows that the lookup
            // goes through the published list.
            DescriptorList published = **engine.descriptors->lock();
            std::erase_if(published,
                          [](const json::Value& d) { return d["name"] == "nuke_fleet"; });
            **engine.descriptors->lock() = published;
        }
        EXPECT_EQ(json::to_compact_text(engine_status(engine)["next_nuke_wave"]), c.expected);
        // Only the last row starts its engine, so stop_engine must also accept one that never ran.
        stop_engine(engine);
    }
}

TEST_F(EngineStatus, PoisonedLocksGiveTheirFallbacksAndTheStatusIsStillBuilt) {
    EngineFixture fixture;
    fixture.automations.statuses["nuke_fleet"] = json::Value{{"next_wave", 40}};
    AutomationEngine engine = fixture.build(fixture.bodies.waits_for_stop());
    start_engine(engine);
    **engine.tick_counters->lock() = TickCounters{5, 8.0};
    *engine.last_error->lock().value() = "kept";
    // Reading 40 first proves the value was reachable, so the null further down is caused by the
    // poisoned locks.
    EXPECT_EQ(engine_status(engine)["next_nuke_wave"], 40);

    test::poison(*engine.wave_tracker);
    test::poison(*engine.game_state_tracker);
    test::poison(*engine.tick_counters);
    test::poison(*engine.perception);
    test::poison(*engine.last_error);
    test::poison(*engine.descriptors);
    const json::Value status = engine_status(engine);
    // The fallbacks differ by field: the counters return to zero instead of 5 and 8.0, the
    // perception and tracker sections become null, but last_error still yields its stored text.
    // Uptime is 0.0 only because the clock has not moved; the engine is still running.
    EXPECT_EQ(json::to_compact_text(status),
              R"({"battle":null,"game_state":null,"last_error":"kept","last_tick_ms":0.0,)"
              R"("next_nuke_wave":null,"perception":null,"running":true,"tick_count":0,)"
              R"("uptime_seconds":0.0,"vision":null})");
    stop_engine(engine);
}

}  // namespace
}  // namespace corvane::engine
