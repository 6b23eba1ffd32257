/*
 * Fires the close request and the window's destruction at a ShutdownListener whose fake
 * application holds a running engine. The fixture starts that engine; each test then picks how the
 * sequence's thread starts (held back, normally or refused), fires a trigger, and compares the
 * captured log lines and the fake window's calls with the expected order. Where the sequence has a
 * thread of its own, the test polls for its end. The app-closing state is shared by the whole
 * process, so the fixture resets it on both sides of a test.
 */
#include "lib/shutdown.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/app_closing.hpp"
#include "common/log_capture.hpp"
#include "common/thread_name.hpp"
#include "engine/engine_fixture.hpp"
#include "engine/lifecycle.hpp"
#include "lib/setup.hpp"
#include "support/fake_application.hpp"
#include "support/poison.hpp"

namespace corvane::lib {
namespace {

using common::LogLevel;

// A starter whose thread runs its body only once released, so a test sees what the close request
// did before the sequence begins.
struct HeldStarter {
    common::ThreadStarter starter() {
        // Both lambdas capture this, so the HeldStarter must outlive the thread; the body stays
        // blocked until release is set.
        return [this](std::function<void()> body) -> common::Result<std::thread> {
            ++started;
            return std::thread([this, body = std::move(body)] {
                release_future.wait();
                body();
            });
        };
    }
    std::atomic<int> started{0};
    std::promise<void> release;
    // Members are initialised in declaration order, so release must stay declared above the future
    // taken from it.
    std::shared_future<void> release_future = release.get_future().share();
};

class Shutdown : public ::testing::Test {
protected:
    void SetUp() override {
        common::reset_app_closing_for_tests();
        fake.app->services.db = engines.database;
        fake.app->services.engine =
            engine::share_engine(engines.build([this](engine::EngineThreadHandles handles) {
                // The engine body only polls its running flag, so clearing that flag is what ends
                // the run.
                while (handles.running->load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                closing_when_body_ended = common::app_closing();
            }));
        engines.store("engine.desired_running", true);
        // The guard lives until SetUp returns, so the lock is free again when the test body
        // begins.
        auto held = fake.app->services.engine->lock();
        engine::start_engine(**held);
    }
    void TearDown() override { common::reset_app_closing_for_tests(); }

    // False both when the guard tests false and when the engine's running flag is down; the result
    // alone does not tell which.
    bool flag() {
        auto held = fake.app->services.engine->lock();
        return held && (*held)->running->load();
    }
    // ASSERT_TRUE returns from this helper only, so after a timeout the calling test is marked
    // failed but carries on with its next line.
    void wait_for_exit() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!exited() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(exited());
    }
    bool exited() const {
        for (const auto& call : fake.window.calls()) {
            if (call == "request_exit(0)")
                return true;
        }
        return false;
    }
    // "Engine stopped" is taken whatever its target, so the engine's line can be checked for its
    // place between the sequence's own lines.
    std::vector<std::string> app_lib_lines(const common::LogCapture& log) const {
        std::vector<std::string> lines;
        for (const auto& line : log.lines()) {
            if (line.target == "app_lib" || line.message == "Engine stopped")
                lines.push_back(line.message);
        }
        return lines;
    }
    ShutdownListener listener(common::ThreadStarter starter) {
        return ShutdownListener([app = fake.app] { return app; }, std::move(starter));
    }

    engine::testing::EngineFixture engines;
    test::FakeApplication fake;
    // Written on the engine's thread and read on the test's, hence atomic.
    std::atomic<bool> closing_when_body_ended{false};
};

const std::vector<std::string> orderly{"Corvane shutdown started", "Engine stopped",
                                       "Corvane shutdown complete"};

TEST_F(Shutdown, ACloseHidesClearsTheFlagAndEndsInOrderOnItsOwnThread) {
    common::LogCapture log;
    HeldStarter held;
    std::promise<std::string> thread_name;
    // The name is read on the sequence's own thread after the body, so waiting for thread_name
    // also waits for the body to return.
    auto close = listener([&](std::function<void()> body) {
        return held.starter()([&, body = std::move(body)] {
            body();
            thread_name.set_value(common::current_thread_name());
        });
    });
    EXPECT_EQ(close.on_close_requested(), platform::CloseDecision::hold);
    // The sequence is still blocked here, so the hide and the cleared flag come from the close
    // request itself.
    EXPECT_EQ(fake.window.calls(), std::vector<std::string>{"hide"});
    EXPECT_FALSE(flag());
    EXPECT_TRUE(app_lib_lines(log).empty());
    held.release.set_value();
    wait_for_exit();
    EXPECT_EQ(thread_name.get_future().get(), "corvane-shutdown");
    // Linux keeps at most 15 characters of a thread name; "corvane-shutdown" has 16 and loses its
    // last one.
    EXPECT_EQ(common::os_thread_name("corvane-shutdown"), "corvane-shutdow");
    EXPECT_EQ(app_lib_lines(log), orderly);
    EXPECT_EQ(fake.window.calls(), (std::vector<std::string>{"hide", "request_exit(0)"}));
    // The sequence closes the store last: the file itself keeps the wish to run for the next start.
    const auto rows = engines.rows();
    EXPECT_NE(std::find(rows.begin(), rows.end(), "engine.desired_running=true"), rows.end());
    EXPECT_EQ(engines.sink->payload_texts().back(), R"({"event":"engine_stopped"})");
}

TEST_F(Shutdown, ABusyEngineLockIsOnlyTriedAndTheSequenceWaitsForIt) {
    common::LogCapture log;
    auto close = listener(common::default_thread_starter());
    {
        auto busy = fake.app->services.engine->lock();
        ASSERT_TRUE(busy);
        // This thread already holds the lock, so a request that waited for it could not return.
        // The flag is still up because the attempt to take the lock failed.
        EXPECT_EQ(close.on_close_requested(), platform::CloseDecision::hold);
        EXPECT_TRUE((*busy)->running->load());
        // Gives the sequence's thread time to reach the held lock; the guard's end at the closing
        // brace then lets it go on.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(exited());
    }
    wait_for_exit();
    EXPECT_EQ(app_lib_lines(log), orderly);
    // Here the engine ran until the sequence stopped it, so its run ended with the closing set.
    EXPECT_TRUE(closing_when_body_ended);
}

TEST_F(Shutdown, ABrokenEngineLockLeavesTheEngineAloneAndStillExits) {
    test::poison(*fake.app->services.engine);
    common::LogCapture log;
    auto close = listener(common::default_thread_starter());
    EXPECT_EQ(close.on_close_requested(), platform::CloseDecision::hold);
    wait_for_exit();
    EXPECT_EQ(app_lib_lines(log),
              (std::vector<std::string>{"Corvane shutdown started", "Corvane shutdown complete"}));
}

TEST_F(Shutdown, ARefusedThreadRunsTheSequenceInline) {
    common::LogCapture log;
    auto close = listener(engine::testing::failing_starter("no threads"));
    EXPECT_EQ(close.on_close_requested(), platform::CloseDecision::hold);
    // Checked without waiting: the sequence has finished by the time on_close_requested returns.
    EXPECT_TRUE(exited());
    EXPECT_EQ(app_lib_lines(log), orderly);
}

TEST_F(Shutdown, TheSequenceRunsOnceWhicheverTriggerComesFirst) {
    {
        common::LogCapture log;
        auto close = listener(common::default_thread_starter());
        EXPECT_EQ(close.on_close_requested(), platform::CloseDecision::hold);
        wait_for_exit();
        EXPECT_EQ(close.on_close_requested(), platform::CloseDecision::allow);
        close.on_destroyed();
        EXPECT_EQ(log.count(LogLevel::info, "app_lib", "Corvane shutdown started"), 1u);
        EXPECT_EQ(fake.window.calls(), (std::vector<std::string>{"hide", "request_exit(0)"}));
    }
    // Each round has a new application and listener, and the two triggers race from two threads.
    for (int round = 0; round < 100; ++round) {
        test::FakeApplication other;
        common::LogCapture log;
        ShutdownListener racing([app = other.app] { return app; });
        std::thread closer([&] { (void)racing.on_close_requested(); });
        racing.on_destroyed();
        closer.join();
        // If the close wins, its sequence may still be running on another thread after closer has
        // joined, so the round waits for the last line.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (log.count(LogLevel::info, "app_lib", "Corvane shutdown complete") == 0 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(log.count(LogLevel::info, "app_lib", "Corvane shutdown started"), 1u) << round;
    }
}

TEST_F(Shutdown, ADestroyedWindowFirstRunsTheSequenceInline) {
    common::LogCapture log;
    auto close = listener(common::default_thread_starter());
    close.on_destroyed();
    // No polling here although a thread could be started: on_destroyed returns after the sequence
    // is done.
    EXPECT_TRUE(exited());
    EXPECT_EQ(app_lib_lines(log), orderly);
}

TEST_F(Shutdown, AfterTheFatalStartUpErrorACloseIsAllowedWithoutTheSequence) {
    fatal_startup_error(*fake.app, "Corvane could not start", "broken");
    common::LogCapture log;
    auto close = listener(common::default_thread_starter());
    EXPECT_EQ(close.on_close_requested(), platform::CloseDecision::allow);
    EXPECT_FALSE(exited());
    EXPECT_TRUE(app_lib_lines(log).empty());
    // The engine still runs, so the allowed close did not clear its flag.
    EXPECT_TRUE(flag());
}

}  // namespace
}  // namespace corvane::lib
