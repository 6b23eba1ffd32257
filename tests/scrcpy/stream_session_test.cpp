/*
 * Runs whole stream sessions against a simulated device: reading the settings, starting,
 * replacing, stopping, and failing at each stage of a start. A start goes through push, forward,
 * server, sockets and threads in that order, and a failure must undo what was already made. Tests
 * follow this through the returned status, the events on the channel and the device's journal of
 * actions. Starts and stops take turns on the lifecycle lock, while the status has a lock of its
 * own and can be read in the middle of a start.
 */
#include "scrcpy/stream_session.hpp"

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "adb/input_coordinator.hpp"
#include "common/log_capture.hpp"
#include "db/settings.hpp"
#include "scrcpy/manual_control.hpp"
#include "scrcpy/server_tunnel.hpp"
#include "scrcpy/stream_world.hpp"
#include "support/poison.hpp"
#include "support/recording_control_writer.hpp"
#include "support/sqlite_faults.hpp"
#include "support/store_fixture.hpp"

namespace corvane::scrcpy {
namespace {

using namespace std::chrono_literals;
using common::LogLevel;
using testing::StreamWorld;
constexpr std::string_view target = "app_lib::scrcpy";

// Flattens the settings into a vector in the order size, frame rate, bit rate, so one comparison
// covers them and a failure prints the three numbers.
std::vector<std::uint32_t> config_of(db::Database& database) {
    const auto read = read_stream_config(database);
    return {read.max_size, read.max_fps, read.bit_rate_mbps};
}

TEST(ReadStreamConfig, KeepsOnlyIntegersInRange) {
    {
        db::testing::StoreFixture store;
        EXPECT_EQ(config_of(*store.open()), (std::vector<std::uint32_t>{0, 0, 64}));
    }
    // A value out of range falls back to that field's default and is not clamped: 9000 gives 0,
    // not 8192, and a bit rate of 300 gives 64, not 256. Strings, fractions and negative numbers
    // are treated the same way. Zero is valid for size and frame rate, but the bit rate starts at
    // 1.
    const struct {
        const char* key;
        const char* stored;
        std::vector<std::uint32_t> config;
    } cases[] = {
        {"stream_max_size", "9000", {0, 0, 64}},     {"stream_max_size", "8192", {8192, 0, 64}},
        {"stream_max_size", "\"720\"", {0, 0, 64}},  {"stream_max_size", "720.5", {0, 0, 64}},
        {"stream_max_size", "-1", {0, 0, 64}},       {"stream_max_fps", "240", {0, 240, 64}},
        {"stream_max_fps", "241", {0, 0, 64}},       {"stream_bit_rate_mbps", "0", {0, 0, 64}},
        {"stream_bit_rate_mbps", "1", {0, 0, 1}},    {"stream_bit_rate_mbps", "256", {0, 0, 256}},
        {"stream_bit_rate_mbps", "300", {0, 0, 64}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.stored);
        // A new store for each row keeps a setting saved by an earlier row from affecting this
        // one.
        db::testing::StoreFixture store;
        auto database = store.open();
        ASSERT_TRUE(db::set_setting(*database, c.key, json::Value::parse(c.stored)));
        EXPECT_EQ(config_of(*database), c.config);
    }
    db::testing::StoreFixture store;
    auto database = store.open();
    ASSERT_TRUE(db::set_setting(*database, "stream_max_fps", json::Value(60)));
    // The fault is put on the raw connection while the database lock is held, so no other user of
    // the connection runs in between.
    ASSERT_TRUE(database->run_holding_lock(
        [](sqlite3* connection) { test::install_read_fault(connection, 1); }));
    // A failed read gives the defaults although 60 is stored. Once the fault is removed 60 comes
    // back, so the fallback has not overwritten the saved setting.
    EXPECT_EQ(config_of(*database), (std::vector<std::uint32_t>{0, 0, 64}));
    ASSERT_TRUE(database->run_holding_lock(
        [](sqlite3* connection) { test::remove_read_fault(connection); }));
    EXPECT_EQ(config_of(*database), (std::vector<std::uint32_t>{0, 60, 64}));
}

std::vector<std::string> event_names(const test::RecordingChannel& channel) {
    std::vector<std::string> names;
    for (const auto& event : channel.events())
        names.push_back(event["event"]);
    return names;
}

TEST(StartStream, StartsTheServerAndStoresTheSession) {
    StreamWorld world;
    common::LogCapture log;
    auto channel = world.channel();
    // The returned status describes the moment the start finished. The video thread moves the
    // state on afterwards, which is why "streaming" is checked only after the first frame.
    const auto status = world.start(channel, "SIM123", StreamConfig{720, 30, 8});
    EXPECT_TRUE(status.ok);
    EXPECT_TRUE(status.running);
    EXPECT_EQ(status.state, "waiting_video_metadata");
    ASSERT_TRUE(status.port.has_value());
    EXPECT_TRUE(status.control_connected);
    EXPECT_EQ(status.requested_quality.max_size, 720u);
    EXPECT_EQ(status.requested_quality.max_fps, 30u);
    EXPECT_EQ(status.requested_quality.bit_rate_mbps, 8u);
    EXPECT_TRUE(status.started_at_ms.has_value());
    EXPECT_FALSE(status.stopped_at_ms.has_value());
    EXPECT_TRUE(log.contains(LogLevel::info, target,
                             "scrcpy stream started (version=3.3.4, port=" +
                                 std::to_string(*status.port) + ", control=true)"));

    // Events arrive from the stream's own threads, so the test waits for the last one it needs
    // before it reads the list.
    ASSERT_TRUE(channel->wait_for_event("firstFrame"));
    const auto names = event_names(*channel);
    // Later events such as stats may already have arrived, so only the first four are compared.
    // The size check must stop the test, as begin() + 4 would otherwise run past the end.
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
              (std::vector<std::string>{"starting", "started", "videoCodec", "firstFrame"}));
    EXPECT_EQ(channel->events()[0]["data"]["port"], *status.port);
    EXPECT_EQ(world.device_actions(),
              (std::vector<std::string>{"push", "forward", "stream_server"}));
    const auto calls = world.scenario.device().calls();
    // The third call starts the server, and its last argument is the bit rate: 8 megabits become
    // 8000000 bits.
    EXPECT_EQ(calls[2].argv.back(), "video_bit_rate=8000000");
    EXPECT_EQ(stream_status_snapshot(*world.state).state, "streaming");
}

// Refuses every request, not just the first, and drops the body without running it. The start
// gives up at its first thread, so later requests do not matter.
common::ThreadStarter refusing_first_thread() {
    return [](std::function<void()>) -> common::Result<std::thread> {
        return common::fail("Resource temporarily unavailable");
    };
}

TEST(StartStream, AFailedStartSaysWhyAndCleansUpWhatItMade) {
    // The rows follow the order of a start, and the expected actions show how far each one got. A
    // bad serial or a missing jar fails before a port is chosen and before the device is touched.
    // Once a forward exists, "forward_remove" must end the list.
    const struct {
        const char* name;
        nlohmann::json keys;
        std::string serial;
        std::function<void(StreamWorld&)> prepare;
        std::string error;  // "{port}" stands for the allocated port
        bool port_set;
        std::vector<std::string> actions;  // the device's journal afterwards
    } cases[] = {
        {"a serial starting with '-'",
         {},
         "-x",
         nullptr,
         "Invalid ADB device serial: \"-x\" starts with '-'",
         false,
         {}},
        {"a serial with a blank",
         {},
         "a b",
         nullptr,
         "Invalid ADB device serial: \"a b\" contains whitespace or control characters",
         false,
         {}},
        {"no jar",
         {},
         "SIM123",
         [](StreamWorld& w) { w.state->jar_sources = JarSources{}; },
         "scrcpy-server-v3.3.4 not found. Set VANTOR_SCRCPY_SERVER or place scrcpy-server-v3.3.4 "
         "under resources/scrcpy/.",
         false,
         {}},
        {"the device absent",
         {},
         "SIM123",
         [](StreamWorld& w) { w.scenario.device().set_present(false); },
         "adb push scrcpy-server failed (status=1): error: no devices/emulators found",
         true,
         {"push"}},
        {"the forward refused",
         {},
         "SIM123",
         [](StreamWorld& w) {
             // The rule answers in place of the simulated device, so the refused forward is
             // missing from its journal and only the push is listed.
             w.scenario.add_rule({"-s", "SIM123", "forward", "*", "*"},
                                 {{"stderr", "error: cannot bind listener\n"}, {"exit", 1}});
         },
         "adb forward scrcpy socket failed (status=1): error: cannot bind listener",
         true,
         {"push"}},
        {"the server's spawn refused",
         {},
         "SIM123",
         [](StreamWorld& w) {
             // The forward has already been made when the spawn fails, so it must be removed again
             // although no server ever ran.
             w.state->seams.spawn_server = [](std::string_view, const StreamConfig&,
                                              std::uint32_t) -> common::Result<ServerChild> {
                 return common::fail("Could not start scrcpy server through adb: No such file");
             };
         },
         "Could not start scrcpy server through adb: No such file",
         true,
         {"push", "forward", "forward_remove"}},
        {"a server that never listens",
         {{"start_delay_ms", 4000}},
         "SIM123",
         nullptr,
         "Timed out waiting for scrcpy video forward handshake on 127.0.0.1:{port} (Connection "
         "refused)",
         true,
         {"push", "forward", "stream_server", "forward_remove"}},
        {"the control listener closed",
         {{"control", "close_listener"}},
         "SIM123",
         nullptr,
         "Timed out connecting to scrcpy control socket on 127.0.0.1:{port} (Connection refused)",
         true,
         {"push", "forward", "stream_server", "forward_remove"}},
        {"the video thread refused",
         {},
         "SIM123",
         [](StreamWorld& w) { w.state->seams.start_thread = refusing_first_thread(); },
         "Could not start the scrcpy video thread: Resource temporarily unavailable",
         true,
         {"push", "forward", "stream_server", "forward_remove"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows that leave the keys as {} hold a JSON null, which is turned into an empty object
        // here.
        StreamWorld world(c.keys.is_null() ? nlohmann::json::object() : c.keys);
        if (c.prepare)
            c.prepare(world);
        common::LogCapture log;
        auto channel = world.channel();
        const auto status = world.start(channel, c.serial);
        std::string error = c.error;
        // The port is chosen during the start, so the expected text can be completed only
        // afterwards. 6 is the length of "{port}".
        if (const auto at = error.find("{port}"); at != std::string::npos && status.port)
            error.replace(at, 6, std::to_string(*status.port));
        EXPECT_FALSE(status.ok);
        EXPECT_FALSE(status.running);
        EXPECT_EQ(status.state, "error");
        EXPECT_EQ(status.error, error);
        EXPECT_EQ(status.port.has_value(), c.port_set);
        EXPECT_TRUE(log.contains(LogLevel::warn, target, "scrcpy stream failed: " + error));
        const auto events = channel->events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().dump(),
                  nlohmann::json({{"event", "error"}, {"data", {{"error", error}}}}).dump());
        // A failed start must leave no control socket behind for the device, or later input would
        // be sent to a dead session.
        EXPECT_EQ(control_socket_for_device(*world.state, c.serial).error(),
                  "scrcpy control socket is not connected");
        EXPECT_EQ(world.device_actions(), c.actions);
        EXPECT_EQ(stream_status_snapshot(*world.state).state, "error");
    }
}

TEST(StartStream, AStartWhileStreamingStopsTheOldSessionFirst) {
    // Declared before the world: its destructor stops the stream, which still reports to the
    // observers and the status hook below.
    std::mutex order_mutex;
    // Guarded by order_mutex because the observers can be called from the starting thread as well
    // as from the stream's threads.
    std::vector<std::string> order;
    std::vector<std::string> states;
    StreamWorld world;
    const auto observe = [&](const char* name, test::RecordingChannel& channel) {
        // The name is captured by value because it is a parameter of observe and is gone when
        // observe returns, long before the observer is called. Messages that are not text, such as
        // video data, are passed over.
        channel.observer = [&, name](const test::RecordingChannel::Message& message) {
            if (const auto* text = std::get_if<std::string>(&message)) {
                const std::lock_guard lock(order_mutex);
                order.push_back(std::string(name) + ":" +
                                nlohmann::json::parse(*text)["event"].get<std::string>());
            }
        };
    };
    auto first = world.channel();
    observe("old", *first);
    ASSERT_TRUE(world.start(first).ok);
    ASSERT_TRUE(first->wait_for_event("firstFrame"));

    // Installed once the first stream is running, so the recorded states begin with the second
    // start: stopping and stopped for the old session, then starting_server for the new one.
    world.state->seams.status_written = [&](const StreamStatus& status) {
        states.push_back(status.state);
    };
    auto second = world.channel();
    observe("new", *second);
    const auto status = world.start(second);
    EXPECT_TRUE(status.ok);
    EXPECT_EQ(status.state, "waiting_video_metadata");
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(states.begin(), states.begin() + 3),
              (std::vector<std::string>{"stopping", "stopped", "starting_server"}));
    {
        const std::lock_guard lock(order_mutex);
        const auto stopped = std::find(order.begin(), order.end(), "old:stopped");
        const auto starting = std::find(order.begin(), order.end(), "new:starting");
        ASSERT_NE(stopped, order.end());
        ASSERT_NE(starting, order.end());
        EXPECT_LT(stopped, starting);
    }
    // The old forward's removal comes before the new push.
    const auto actions = world.device_actions();
    const auto removal = std::find(actions.begin(), actions.end(), "forward_remove");
    // The search skips the first action, which is the old session's own push; otherwise it would
    // find that one and the order check would fail.
    const auto second_push = std::find(std::next(actions.begin()), actions.end(), "push");
    ASSERT_NE(removal, actions.end());
    ASSERT_NE(second_push, actions.end());
    EXPECT_LT(removal, second_push);
    // One forward remains, the new session's. Two would mean that the replaced session had leaked
    // its own.
    EXPECT_EQ(world.scenario.device().stream_forwards().size(), 1u);
}

TEST(StopStream, AStopDuringAStartWaitsForItThenStopsItsSession) {
    // The server listens only after 600 ms, so the start is still waiting when the test looks in
    // at about 200 ms and then asks for the stop.
    StreamWorld world(nlohmann::json{{"start_delay_ms", 600}});
    auto channel = world.channel();
    auto starting = std::async(std::launch::async, [&] { return world.start(channel); });
    std::this_thread::sleep_for(200ms);
    // The snapshot answers at once although a start is in progress, so reading the status does not
    // wait for the lifecycle lock.
    EXPECT_EQ(stream_status_snapshot(*world.state).state, "starting_server");
    auto stopping = std::async(std::launch::async, [&] { return stop_stream(*world.state); });
    const auto started = starting.get();
    const auto stopped = stopping.get();
    // The stop does not cancel the start. The start completes and returns its normal status, and
    // only then does the stop take down the session it made.
    EXPECT_EQ(started.state, "waiting_video_metadata");
    EXPECT_EQ(stopped.state, "stopped");
    EXPECT_FALSE(stopped.running);
    EXPECT_EQ(control_socket_for_device(*world.state, "SIM123").error(),
              "scrcpy control socket is not connected");
}

TEST(StopStream, WithoutASessionRecordsStoppedAndKeepsTheLastError) {
    StreamWorld world;
    auto fresh = stop_stream(*world.state);
    EXPECT_EQ(fresh.state, "stopped");
    EXPECT_TRUE(fresh.ok);
    EXPECT_FALSE(fresh.port.has_value());
    EXPECT_FALSE(fresh.control_connected);
    EXPECT_EQ(fresh.bytes_per_second, 0u);
    ASSERT_TRUE(fresh.stopped_at_ms.has_value());

    // With the device gone the push fails, which leaves a port and an error in the status for the
    // next stop to deal with.
    world.scenario.device().set_present(false);
    auto channel = world.channel();
    ASSERT_FALSE(world.start(channel).ok);
    // Stopping sets the state and clears the port, but ok stays false and the error text stays, so
    // the reason for the failed start can still be read.
    const auto after = stop_stream(*world.state);
    EXPECT_FALSE(after.ok);
    EXPECT_EQ(after.state, "stopped");
    EXPECT_FALSE(after.port.has_value());
    EXPECT_EQ(after.error,
              "adb push scrcpy-server failed (status=1): error: no devices/emulators found");
    // Equal times are allowed, as both stops can fall in the same millisecond.
    EXPECT_GE(*after.stopped_at_ms, *fresh.stopped_at_ms);
}

TEST(StreamLocks, ABrokenLockAnswersTheLockFailedStatus) {
    {
        StreamWorld world;
        // Each of the three calls needs the status lock, so each gives the lock-failed status. The
        // start gives up before any adb command, and the device's journal stays empty.
        test::poison(world.state->status_lock());
        auto channel = world.channel();
        for (const auto& status : {world.start(channel), stop_stream(*world.state),
                                   stream_status_snapshot(*world.state)}) {
            EXPECT_FALSE(status.ok);
            EXPECT_EQ(status.state, "error");
            EXPECT_EQ(status.error, "Screen stream state lock failed");
        }
        EXPECT_TRUE(world.device_actions().empty());
    }
    {
        StreamWorld world;
        // Here only starting and stopping fail. The snapshot does not take this lock and still
        // reports the untouched initial state.
        test::poison(world.state->lifecycle_lock());
        auto channel = world.channel();
        for (const auto& status : {world.start(channel), stop_stream(*world.state)}) {
            EXPECT_EQ(status.state, "error");
            EXPECT_EQ(status.error, "Screen stream state lock failed");
        }
        EXPECT_EQ(stream_status_snapshot(*world.state).state, "stopped");
        EXPECT_TRUE(stream_status_snapshot(*world.state).ok);
        EXPECT_TRUE(world.device_actions().empty());
    }
}

TEST(StopStream, ClearsAHeldTouchAndJoinsEveryThreadOfTheSession) {
    // The input coordinator is shared by the whole process, so it is reset before and after;
    // otherwise a touch held in one test would carry over into another.
    adb::testing::reset_input_coordinator();
    StreamWorld world;
    auto running = std::make_shared<std::atomic<int>>(0);
    auto started = std::make_shared<std::atomic<int>>(0);
    world.state->seams.start_thread =
        [running, started](std::function<void()> body) -> common::Result<std::thread> {
        // Counted before the thread is created, so a thread that has not yet been scheduled is
        // already included. The count falls only after the body has returned.
        started->fetch_add(1);
        running->fetch_add(1);
        return std::thread([running, body = std::move(body)] {
            body();
            running->fetch_sub(1);
        });
    };
    auto channel = world.channel();
    ASSERT_TRUE(world.start(channel).ok);
    EXPECT_EQ(started->load(), 4);  // video, control reader, stdout and stderr readers
    test::RecordingControlWriter writer;
    // A "down" with no matching "up" leaves the touch held, and while it is held the coordinator
    // reports no_input_epoch.
    ASSERT_TRUE(adb::send_manual_control(writer, "down", true));
    ASSERT_EQ(adb::current_input_epoch(), adb::no_input_epoch);

    EXPECT_EQ(stop_stream(*world.state).state, "stopped");
    // Read straight after the stop with no waiting: zero shows that the four bodies had finished
    // before stop_stream returned.
    EXPECT_EQ(running->load(), 0);
    // An epoch is available again although no "up" was sent, so the stop itself released the held
    // touch.
    EXPECT_NE(adb::current_input_epoch(), adb::no_input_epoch);
    EXPECT_TRUE(world.scenario.device().stream_forwards().empty());
    adb::testing::reset_input_coordinator();
}

}  // namespace
}  // namespace corvane::scrcpy
