// The engine thread around an injected main loop: the connection check, the run in the health
// counters, and the barrier that turns a failure into a stopped engine with its reason.

#include "engine/runtime/engine_thread.hpp"

#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "adb/devices.hpp"
#include "common/log_capture.hpp"
#include "engine/engine_fixture.hpp"
#include "engine/runtime/results.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/fake_adb/simulated_device.hpp"
#include "support/loop_parts.hpp"
#include "support/recording_health.hpp"
#include "support/store_fixture.hpp"

namespace corvane::engine::runtime {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* target = "app_lib::engine";

// Runs the engine thread's function against a simulated device, a fake clock and recording sinks.
// The handles share these objects with the fixture, so a test can prepare state before a run and
// inspect it afterwards.
class EngineThread : public ::testing::Test {
protected:
    EngineThread() {
        scenario.device();  // SIM123 attached
        handles = test::make_loop_handles({}, database, clock, coordinator);
        handles.app = sink;
        handles.health = health;
        handles.adb_device = "SIM123";
    }

    // One run whose loop is `loop`; the run itself never throws.
    void run(std::function<void(EngineLoopContext)> loop) {
        // The function is called directly and not on a new thread, so its effects can be checked
        // as soon as this returns. Health counts add up over several runs within one test.
        EngineThreadParts parts;
        parts.run_loop = std::move(loop);
        parts.coordinator = &coordinator;
        EXPECT_NO_THROW(run_engine_thread(handles, std::move(parts)));
    }

    // The value is copied while the temporary guard is held, so callers compare it without keeping
    // the lock.
    std::optional<std::string> last_error() { return *handles.last_error->lock_ignoring_poison(); }

    // Declaration order matters: `files` must exist before `database` is opened from it, and
    // `handles`, built from the database, clock and coordinator, is destroyed before them.
    test::FakeAdbScenario scenario;
    db::testing::StoreFixture files;
    std::shared_ptr<db::Database> database = files.open();
    std::shared_ptr<common::FakeClock> clock = std::make_shared<common::FakeClock>();
    adb::InputCoordinator coordinator;
    std::shared_ptr<engine::testing::RecordingSink> sink =
        std::make_shared<engine::testing::RecordingSink>();
    std::shared_ptr<test::RecordingHealthSink> health =
        std::make_shared<test::RecordingHealthSink>();
    EngineThreadHandles handles;
    common::LogCapture log;
};

TEST_F(EngineThread, ANormalReturnCountsTheRunAndEmitsNothing) {
    run([this](EngineLoopContext context) {
        // The start is already counted when the loop is entered, so a loop that fails at once
        // still belongs to a counted run.
        EXPECT_EQ(health->starts(), 1);
        EXPECT_EQ(context.coordinator, &coordinator);
        EXPECT_EQ(context.health, health);
        clock->advance(std::chrono::milliseconds(2500));
    });
    ASSERT_EQ(health->stops().size(), 1u);
    // The elapsed time comes from the injected clock: the loop advances it by 2500 ms, and exactly
    // that is reported.
    EXPECT_EQ(health->stops()[0].elapsed, std::chrono::milliseconds(2500));
    EXPECT_FALSE(health->stops()[0].had_error);
    EXPECT_FALSE(health->stops()[0].panicked);
    EXPECT_THAT(sink->events(), IsEmpty());
    // A normal return leaves the running flag set; only the failure path below clears it.
    EXPECT_TRUE(handles.running->load());
    EXPECT_TRUE(log.lines_of(target).empty());
}

TEST_F(EngineThread, ANormalReturnAfterAStoredErrorCountsAnErrorRun) {
    run([this](EngineLoopContext) {
        *handles.last_error->lock_ignoring_poison() = std::string("stored");
    });
    ASSERT_EQ(health->stops().size(), 1u);
    // The error flag follows the stored last error, not an exception, so a loop that records an
    // error and returns counts as an error run without being a panic.
    EXPECT_TRUE(health->stops()[0].had_error);
    EXPECT_FALSE(health->stops()[0].panicked);
    EXPECT_THAT(sink->events(), IsEmpty());
    EXPECT_EQ(last_error(), "stored");
}

TEST_F(EngineThread, AFailedConnectionCheckIsOnlyLogged) {
    scenario.device().set_present(false);
    // The expected text is taken from a real failing call with the device absent, so the test does
    // not repeat the wording of the adb code.
    const json::Value answer = adb::connect_device("SIM123", false);
    ASSERT_TRUE(answer["error"].is_string());
    const std::string expected = "ADB connection check: " + answer["error"].get<std::string>();

    bool looped = false;
    run([&](EngineLoopContext) { looped = true; });
    EXPECT_TRUE(looped);
    EXPECT_EQ(log.count(common::LogLevel::warn, target, expected), 1u);
    EXPECT_EQ(health->starts(), 1);
    EXPECT_EQ(health->stops().size(), 1u);

    // The device is still absent here, and a second run is counted all the same.
    run([](EngineLoopContext) {});
    EXPECT_EQ(health->starts(), 2);
}

TEST_F(EngineThread, AFailureStopsTheEngineWithItsReason) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        std::string message;
    };
    // A standard exception contributes its what() text, and a thrown value of another type becomes
    // "unknown panic". fail_on_worker_error puts its own prefix before the reason, so "x" arrives
    // as "Recognition worker failed: x".
    const std::vector<Case> cases = {
        {"a runtime error", [] { throw std::runtime_error("x"); }, "x"},
        {"a thrown int", [] { throw 7; }, "unknown panic"},
        {"a worker's failure", [] { fail_on_worker_error("x"); }, "Recognition worker failed: x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink->clear();
        log.clear();
        // The previous case left the flag cleared and an error stored, so both are set again. The
        // old text "earlier" must be replaced by the new reason.
        handles.running->store(true);
        *handles.last_error->lock_ignoring_poison() = std::string("earlier");
        // The health sink is not cleared between cases, so the stop is checked as an increase by
        // one.
        const auto stops_before = health->stops().size();

        run([&](EngineLoopContext) { c.fail(); });

        EXPECT_EQ(
            log.count(common::LogLevel::error, target, "Engine thread panicked: " + c.message), 1u);
        EXPECT_EQ(last_error(), c.message);
        EXPECT_FALSE(handles.running->load());
        json::Value event = {{"event", "engine_stopped"}, {"error", c.message}};
        EXPECT_THAT(sink->payload_texts(), ElementsAre(json::to_compact_text(event)));
        ASSERT_EQ(health->stops().size(), stops_before + 1);
        EXPECT_TRUE(health->stops().back().had_error);
        EXPECT_TRUE(health->stops().back().panicked);
    }
}

TEST_F(EngineThread, AFailedEmissionOfTheStopIsDropped) {
    sink->failing = true;
    run([](EngineLoopContext) { throw std::runtime_error("gone"); });
    // The sink records the attempt even when it fails: the stop is sent once and not retried, and
    // the stored reason survives the failed emission.
    EXPECT_EQ(sink->events().size(), 1u);
    EXPECT_EQ(last_error(), "gone");
}

TEST_F(EngineThread, TheLoopsStepResultsReachTheStoreThePageAndTheCounters) {
    run([](EngineLoopContext context) {
        context.handle_step_result(json::Value{{"event", "restart_failed"}});
        context.handle_step_result(json::Value{{"event", "claim"},
                                               {"automation", "moving_gem"},
                                               {"gem_type", "moving"},
                                               {"dry_run", false}});
    });
    auto events = sink->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].payload, (json::Value{{"event", "restart_failed"}}));
    // The loop supplied neither a claim id nor an amount; both are added on the way to the page.
    // The restart_failed event above passes through unchanged, and the health sink receives both
    // events.
    EXPECT_TRUE(events[1].payload.contains("claim_id"));
    EXPECT_EQ(events[1].payload["gem_amount"], 2);
    EXPECT_EQ(health->events().size(), 2u);
}

}  // namespace
}  // namespace corvane::engine::runtime
