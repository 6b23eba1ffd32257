/*
 * Checks the engine commands' replies together with what they leave behind: the stored wish, the
 * events sent to the page, the log lines and the running flag. Each test builds an engine with
 * scripted automations and drives it by command name, so a call passes through the dispatcher to
 * the engine behind its lock. The later tests break the store or the lock, or hold a stop halfway,
 * to see what the commands still answer. An engine left running is stopped by the fixture, which
 * needs the engine's lock, so a test's own guard must be gone by then.
 */
#include "commands/engine_commands.hpp"

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "commands/engine_command_fixture.hpp"
#include "common/log_capture.hpp"
#include "engine/status.hpp"
#include "support/poison.hpp"
#include "support/sqlite_faults.hpp"
#include "support/sqlite_file.hpp"

namespace corvane::commands {
namespace {

using common::LogLevel;
using testing::EngineCommandFixture;

// One row of the start and stop table: `events` lists only what the command itself adds, and
// `wish` is the stored setting as compact JSON.
struct EngineCase {
    bool running_before;
    std::string command;
    std::vector<std::string> events;
    std::string wish;
};

// The wish is written in all four cases, but an event and a log line come only when the state
// changes: starting a running engine stores "true" and announces nothing.
TEST(EngineCommands, StartAndStopStoreTheWishAndAnnounceOnlyRealChanges) {
    const std::vector<EngineCase> cases{
        {false, "engine_start", {R"({"event":"engine_started"})"}, "true"},
        {true, "engine_start", {}, "true"},
        {true, "engine_stop", {R"({"event":"engine_stopped"})"}, "false"},
        {false, "engine_stop", {}, "false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + (c.running_before ? " running" : " idle"));
        EngineCommandFixture fixture;
        fixture.build();
        if (c.running_before) {
            ASSERT_EQ(fixture.reply_text("engine_start"), R"({"ok":true})");
        }
        // The setup's own engine_start has already sent an event; counting it here lets the check
        // below skip it. The log capture starts after the setup for the same reason.
        const std::size_t earlier = fixture.engine_events().size();
        common::LogCapture log;
        EXPECT_EQ(fixture.reply_text(c.command), R"({"ok":true})");
        const auto events = fixture.engine_events();
        EXPECT_EQ(
            std::vector<std::string>(events.begin() + static_cast<long>(earlier), events.end()),
            c.events);
        EXPECT_EQ(fixture.stored("engine.desired_running"), c.wish);
        EXPECT_EQ(fixture.running(), c.command == "engine_start");
        // One body at most, ever: started by the first engine_start.
        const std::size_t bodies = c.running_before || c.command == "engine_start" ? 1u : 0u;
        // The body runs on the engine's thread and may note its start after the reply, so the test
        // polls for up to 10 s. When no body is expected the loop ends at once.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (fixture.bodies.starts().size() < bodies &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(fixture.bodies.starts().size(), bodies);
        // Idle before engine_start gives false != true, a change; running before it gives true !=
        // true, no change.
        const bool changes = c.running_before != (c.command == "engine_start");
        EXPECT_EQ(log.count(LogLevel::info, "app_lib::engine",
                            c.command == "engine_start" ? "Engine started" : "Engine stopped"),
                  changes ? 1u : 0u);
    }
}

TEST(EngineCommands, AFailedWishStoreWarnsAndTheEngineChangeStands) {
    EngineCommandFixture fixture;
    fixture.build();
    // The trigger refuses inserts for this one key, so the wish cannot be stored while other
    // settings still can.
    ASSERT_TRUE(fixture.database->run_holding_lock([](sqlite3* connection) {
        test::install_failing_trigger(connection, test::SqlWrite::insert, "settings", "wish frozen",
                                      "NEW.key = 'engine.desired_running'");
    }));
    // Whatever is stored now, even "absent", must still be there after the failed write.
    const std::string before = fixture.stored("engine.desired_running");
    common::LogCapture log;
    auto started = fixture.call("engine_start");
    ASSERT_TRUE(started);
    EXPECT_EQ((*started)["ok"], true);
    EXPECT_EQ((*started)["warning"]["code"], "engine_state_persist_failed");
    // The log must repeat this same text, so it is taken from the reply and not spelled out in
    // full.
    const std::string message = (*started)["warning"]["message"].get<std::string>();
    EXPECT_NE(message.find("wish frozen"), std::string::npos) << message;
    EXPECT_TRUE(fixture.running());
    EXPECT_EQ(fixture.stored("engine.desired_running"), before);
    EXPECT_EQ(log.count(LogLevel::warn, "app_lib::commands",
                        "Could not persist the engine running state: " + message),
              1u);

    auto stopped = fixture.call("engine_stop");
    ASSERT_TRUE(stopped);
    EXPECT_EQ((*stopped)["warning"]["message"], message);
    // The stop takes effect although its wish, too, could not be stored.
    EXPECT_FALSE(fixture.running());
    EXPECT_EQ(log.count(LogLevel::warn, "app_lib::commands",
                        "Could not persist the engine stopped state: " + message),
              1u);
    // The serialised reply's keys: "ok" before "warning", "code" before "message".
    EXPECT_EQ(json::to_compact_text(*stopped).rfind(R"({"ok":true,"warning":{"code":)", 0), 0u);
}

TEST(EngineCommands, ABrokenEngineLockAnswersEveryCommandWithoutTouchingTheStore) {
    EngineCommandFixture fixture;
    fixture.build();
    // From here on taking the engine's lock fails, also for the fixture's destructor, which then
    // skips its stop; no engine was started, so no thread is left.
    test::poison(*fixture.app->services.engine);
    // Collects the SQL run on the connection from here on, to show that no command reaches the
    // store.
    std::vector<std::string> statements;
    ASSERT_TRUE(fixture.database->run_holding_lock(
        [&](sqlite3* connection) { test::record_statements(connection, &statements); }));
    common::LogCapture log;
    // The second round shows that a failed attempt does not repair the lock for the next one.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(fixture.reply_text("engine_start"),
                  R"({"error":"Engine lock failed","ok":false})");
        EXPECT_EQ(fixture.reply_text("engine_stop"),
                  R"({"error":"Engine lock failed","ok":false})");
        EXPECT_EQ(fixture.reply_text("get_engine_status"),
                  R"({"error":"Engine lock failed","running":false})");
        EXPECT_EQ(fixture.reply_text("list_automations"), "[]");
        EXPECT_EQ(
            fixture.reply_text("patch_automation", {{"name", "static_gem"}, {"enabled", true}}),
            R"({"error":"Engine lock failed"})");
    }
    // Recording ends before the list is read, and before the list is destroyed, which happens
    // ahead of the fixture and its database.
    ASSERT_TRUE(fixture.database->run_holding_lock(
        [&](sqlite3* connection) { test::record_statements(connection, nullptr); }));
    EXPECT_TRUE(statements.empty());
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(fixture.engine_events().empty());
}

TEST(EngineCommands, TheStatusIsTheEnginesOwnAtTheSameInstant) {
    EngineCommandFixture fixture;
    fixture.build();
    ASSERT_EQ(fixture.reply_text("engine_start"), R"({"ok":true})");
    const std::string reply = fixture.reply_text("get_engine_status");
    // Held during the comparison, so that no command can change the engine meanwhile. The engine
    // takes its time from the fixture's fake clock, so the later reading can match the earlier
    // reply.
    auto engine = fixture.app->services.engine->lock();
    ASSERT_TRUE(engine);
    EXPECT_EQ(reply, json::to_compact_text(engine::engine_status(**engine)));
}

TEST(EngineCommands, AStatusPollDuringAStopAnswersOnceTheStopIsDone) {
    EngineCommandFixture fixture;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> stopping_seen{false};
    // The body leaves its loop once the stop clears the running flag, reports that, and then stays
    // alive until the test releases it. The stop is thus caught between its request and its end.
    fixture.build([&, released](engine::EngineThreadHandles handles) {
        while (handles.running->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stopping_seen = true;
        released.wait();  // the stop's join is held here
    });
    ASSERT_EQ(fixture.reply_text("engine_start"), R"({"ok":true})");
    // Only starts the call; waiting for its reply here would block, since the body is released
    // further down.
    auto stop = fixture.start("engine_stop");
    // Without this wait the status poll could come before the stop and truthfully answer that the
    // engine runs.
    while (!stopping_seen)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto status = fixture.start("get_engine_status");
    // Gives a poll that does not wait for the stop time to answer and be caught by the count
    // below.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(status.recorder->count(), 0);
    // The body now returns, the stop's join ends, and both replies can come.
    release.set_value();
    auto stopped = stop.recorder->wait();
    auto answered = status.recorder->wait();
    ASSERT_TRUE(stopped && *stopped);
    ASSERT_TRUE(answered && *answered);
    EXPECT_EQ((**answered)["running"], false);
}

TEST(EngineCommands, AHolderAfterTheStartReplySeesTheEngineRunningAndTheWishStored) {
    EngineCommandFixture fixture;
    fixture.build();
    ASSERT_EQ(fixture.reply_text("engine_start"), R"({"ok":true})");
    auto engine = fixture.app->services.engine->lock();
    ASSERT_TRUE(engine);
    EXPECT_TRUE((*engine)->running->load());
    // Reads the database directly, not through a command, so it works while this test holds the
    // engine's lock.
    EXPECT_EQ(fixture.stored("engine.desired_running"), "true");
}

}  // namespace
}  // namespace corvane::commands
