/*
 * Checks how spawn_engine_auto_resume turns the stored engine.desired_running value into a running
 * engine. A test stores a value, hands in a thread starter and, where a thread is expected, waits
 * for its body to return before looking at the engine and the captured log. The read hook runs on
 * the resume thread and lets a test act between the read and the lock.
 */
#include "lib/engine_resume.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "common/thread_name.hpp"
#include "engine/engine_fixture.hpp"
#include "engine/lifecycle.hpp"
#include "support/poison.hpp"
#include "support/sqlite_faults.hpp"

namespace corvane::lib {
namespace {

using common::LogLevel;
using engine::testing::EngineFixture;

constexpr const char* resumed_line = "Engine auto-resumed from persisted desired state";

// A starter whose threads say when their body has returned; counts the threads it started.
struct WatchedStarter {
    // The thread captures this, so the object has to outlive the body. The promise can be
    // fulfilled once, which limits one WatchedStarter to one thread that finishes.
    common::ThreadStarter starter() {
        return [this](std::function<void()> body) -> common::Result<std::thread> {
            ++started;
            return std::thread([this, body = std::move(body)] {
                body();
                done.set_value();
            });
        };
    }
    void wait_done() {
        ASSERT_EQ(done_future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    }
    std::atomic<int> started{0};
    std::promise<void> done;
    std::future<void> done_future = done.get_future();
};

class EngineResume : public ::testing::Test {
protected:
    void SetUp() override {
        engine = engine::share_engine(fixture.build(fixture.bodies.waits_for_stop()));
    }
    void TearDown() override {
        // Hooks capture test locals by reference, so none may stay behind. A poisoned engine gives
        // no lock below, and the stop is skipped.
        set_resume_read_hook_for_tests({});
        if (auto held = engine->lock())
            engine::stop_engine(**held);
    }
    // False also when the lock cannot be taken, so it tells nothing about a poisoned engine.
    bool running() {
        auto held = engine->lock();
        return held && (*held)->running->load();
    }

    EngineFixture fixture;
    engine::SharedEngine engine;
};

TEST_F(EngineResume, OnlyAStoredTrueStartsTheEngineOnItsOwnThread) {
    fixture.store("engine.desired_running", true);
    common::LogCapture log;
    std::string thread_name;
    set_resume_read_hook_for_tests([&] { thread_name = common::current_thread_name(); });
    WatchedStarter watched;
    spawn_engine_auto_resume(fixture.database, engine, watched.starter());
    // Fulfilling the promise orders the hook's write to thread_name before the read below.
    watched.wait_done();
    EXPECT_EQ(thread_name, "engine-auto-resume");
    // Linux keeps 15 characters of a thread name, so the 18 of engine-auto-resume lose their last
    // three.
    EXPECT_EQ(common::os_thread_name(thread_name), "engine-auto-res");
    EXPECT_TRUE(running());
    EXPECT_EQ(log.count(LogLevel::info, "app_lib", resumed_line), 1u);
    EXPECT_EQ(fixture.stored("engine.desired_running"), "true");
}

TEST_F(EngineResume, AnyOtherStoredValueOrAFailedReadStartsNoThread) {
    // The string "true" and the number 1 are near misses: the JSON boolean true is what starts the
    // engine.
    const std::vector<std::optional<json::Value>> values{json::Value("true"), json::Value(1),
                                                         json::Value(false), json::Value(nullptr),
                                                         std::nullopt};
    common::LogCapture log;
    WatchedStarter watched;
    for (const auto& value : values) {
        if (value)
            fixture.store("engine.desired_running", *value);
        spawn_engine_auto_resume(fixture.database, engine, watched.starter());
    }
    fixture.store("engine.desired_running", true);
    ASSERT_TRUE(fixture.database->run_holding_lock(
        [](sqlite3* connection) { test::install_read_fault(connection, 1); }));
    spawn_engine_auto_resume(fixture.database, engine, watched.starter());
    ASSERT_TRUE(fixture.database->run_holding_lock(
        [](sqlite3* connection) { test::remove_read_fault(connection); }));
    EXPECT_EQ(watched.started, 0);
    EXPECT_FALSE(running());
    EXPECT_TRUE(log.lines_of("app_lib").empty());
}

TEST_F(EngineResume, ABrokenLockSkipsTheStartWithAWarning) {
    fixture.store("engine.desired_running", true);
    test::poison(*engine);
    common::LogCapture log;
    WatchedStarter watched;
    spawn_engine_auto_resume(fixture.database, engine, watched.starter());
    // The thread does start: the lock failure shows up on it, not in the caller.
    watched.wait_done();
    EXPECT_TRUE(
        log.contains(LogLevel::warn, "app_lib", "Engine auto-resume skipped: engine lock failed"));
    EXPECT_FALSE(log.contains(LogLevel::info, "app_lib", resumed_line));
    // Asks the bodies instead of running(), which would be false here whatever happened.
    EXPECT_TRUE(fixture.bodies.starts().empty());
}

TEST_F(EngineResume, AnEngineAlreadyStartedIsNotStartedAgainButTheLineIsLogged) {
    fixture.store("engine.desired_running", true);
    // Started before the capture begins, so the count of "Engine started" below covers just the
    // resume.
    if (auto held = engine->lock())
        engine::start_engine(**held);
    common::LogCapture log;
    WatchedStarter watched;
    spawn_engine_auto_resume(fixture.database, engine, watched.starter());
    watched.wait_done();
    EXPECT_EQ(log.count(LogLevel::info, "app_lib::engine", "Engine started"), 0u);
    EXPECT_EQ(log.count(LogLevel::info, "app_lib", resumed_line), 1u);
}

TEST_F(EngineResume, ARefusedThreadIsLoggedAndNothingStarts) {
    fixture.store("engine.desired_running", true);
    common::LogCapture log;
    spawn_engine_auto_resume(fixture.database, engine,
                             engine::testing::failing_starter("no threads left"));
    EXPECT_TRUE(log.contains(LogLevel::warn, "app_lib",
                             "Could not start the engine auto-resume thread: no threads left"));
    EXPECT_FALSE(running());
}

// The wish is read before the engine lock is taken; a stop stored while the thread waited for the
// lock must win.
TEST_F(EngineResume, AStopStoredWhileTheThreadWaitsForTheLockIsHonoured) {
    // False goes first because nothing stops the engine between rounds: after a true round it
    // would still be running. The true round shows that waiting alone does not block the start.
    for (const bool stored_meanwhile : {false, true}) {
        SCOPED_TRACE(stored_meanwhile);
        fixture.store("engine.desired_running", true);
        std::promise<void> read;
        auto read_future = read.get_future();
        set_resume_read_hook_for_tests([&] { read.set_value(); });
        common::LogCapture log;
        WatchedStarter watched;
        {
            // Taken before the spawn so the thread cannot get past the lock until this block ends.
            auto held = engine->lock();
            ASSERT_TRUE(held);
            spawn_engine_auto_resume(fixture.database, engine, watched.starter());
            // Once the hook has fired the first read is over, so the store below can be noticed
            // only by a second look at the value.
            ASSERT_EQ(read_future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
            fixture.store("engine.desired_running", stored_meanwhile);
        }
        watched.wait_done();
        set_resume_read_hook_for_tests({});
        EXPECT_EQ(running(), stored_meanwhile);
        EXPECT_EQ(log.count(LogLevel::info, "app_lib", resumed_line), stored_meanwhile ? 1u : 0u);
    }
}

}  // namespace
}  // namespace corvane::lib
