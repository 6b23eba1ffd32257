/*
 * Covers manual control of a device over the scrcpy control socket. Key names and touch actions
 * become binary messages, and a ControlConnection writes them to the socket. Tests of the whole
 * path start a StreamWorld, send through its state and compare the bytes its device received, the
 * JSON answer or the error text; tests of the socket's own behaviour use bare descriptor pairs.
 * Sending also moves the input epoch, which outlives a single test, so the tests that check it
 * reset the input coordinator at both ends.
 */
#include "scrcpy/manual_control.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "adb/input_coordinator.hpp"
#include "common/log_capture.hpp"
#include "common/text.hpp"
#include "scrcpy/server_tunnel.hpp"
#include "scrcpy/stream_sockets.hpp"
#include "scrcpy/stream_world.hpp"
#include "support/poison.hpp"

namespace corvane::scrcpy {
namespace {

using namespace std::chrono_literals;
using common::LogLevel;
using testing::StreamWorld;

// Messages are full of zero bytes, so they are compared as hex, which a failed check can print in
// full.
std::string hex(std::string_view bytes) {
    return common::hex_lower(bytes);
}

// Names are matched exactly and in upper case, with KEYCODE_ allowed in front. APP_SWITCH and
// RECENT are two names for the same code, 187.
TEST(KeycodeForName, MapsTheTableWithOrWithoutThePrefix) {
    const std::pair<const char*, std::uint32_t> table[] = {
        {"HOME", 3},          {"BACK", 4},         {"DPAD_UP", 19},     {"DPAD_DOWN", 20},
        {"DPAD_LEFT", 21},    {"DPAD_RIGHT", 22},  {"DPAD_CENTER", 23}, {"VOLUME_UP", 24},
        {"VOLUME_DOWN", 25},  {"POWER", 26},       {"TAB", 61},         {"SPACE", 62},
        {"ENTER", 66},        {"DEL", 67},         {"MENU", 82},        {"ESCAPE", 111},
        {"VOLUME_MUTE", 164}, {"APP_SWITCH", 187}, {"RECENT", 187},     {"WAKEUP", 224},
    };
    for (const auto& [name, code] : table) {
        EXPECT_EQ(keycode_for_name(name).value(), code) << name;
        EXPECT_EQ(keycode_for_name(std::string("KEYCODE_") + name).value(), code) << name;
    }
    // The prefix alone is no name, and a trailing space is not trimmed. The error repeats the name
    // as it was given, prefix included.
    for (const char* refused : {"back", "KEYCODE_", "KEYCODE_back", "", "BACK "}) {
        ASSERT_FALSE(keycode_for_name(refused)) << refused;
        EXPECT_EQ(keycode_for_name(refused).error(),
                  std::string("Unsupported keycode for scrcpy control: ") + refused);
    }
}

// Numbers are sent with the high byte first. In the first row 02 starts a touch message, 00 is the
// action, 0000021c is x = 540, 000004b0 is y = 1200, and 0438 and 0960 are the 1080 by 2400
// screen. A touch message is 32 bytes long. The last row shows that x is signed and not clamped:
// -1 is sent as ffffffff.
TEST(ControlMessages, HaveTheServersLayout) {
    const struct {
        TouchAction action;
        std::int32_t x;
        const char* bytes;
    } touches[] = {
        {TouchAction::down, 540,
         "0200fffffffffffffffe0000021c000004b004380960ffff0000000100000001"},
        {TouchAction::up, 540,
         "0201fffffffffffffffe0000021c000004b004380960000000000001"
         "00000000"},
        {TouchAction::move, 540,
         "0202fffffffffffffffe0000021c000004b004380960ffff00000000"
         "00000001"},
        {TouchAction::cancel, 540,
         "0203fffffffffffffffe0000021c000004b00438096000000000000000000000"},
        {TouchAction::down, -1, "0200fffffffffffffffeffffffff000004b004380960ffff0000000100000001"},
    };
    for (const auto& t : touches) {
        SCOPED_TRACE(touch_action_name(t.action));
        EXPECT_EQ(hex(touch_message(t.action, t.x, 1200, 1080, 2400)), t.bytes);
    }
    // A key press is two messages of 14 bytes that differ in the second byte, 00 for down and 01
    // for up; the key code takes the four bytes after it.
    const auto [down, up] = key_messages(4);
    EXPECT_EQ(hex(down), "0000000000040000000000000000");
    EXPECT_EQ(hex(up), "0001000000040000000000000000");

    for (const char* name : {"down", "move", "up", "cancel"})
        EXPECT_EQ(touch_action_name(*parse_touch_action(name)), name);
    for (const char* other : {"Down", "tap", ""})
        EXPECT_FALSE(parse_touch_action(other)) << other;
}

// Waits until the stream server has received `size` control bytes.
std::string control_bytes(StreamWorld& world, std::size_t size) {
    // Polls for about four seconds at most. If the bytes don't all come, the caller gets what
    // there is, and its comparison shows what is lacking.
    for (int i = 0; i < 400; ++i) {
        auto bytes = world.scenario.device().stream_control_bytes();
        if (bytes.size() >= size)
            return bytes;
        std::this_thread::sleep_for(10ms);
    }
    return world.scenario.device().stream_control_bytes();
}

TEST(ManualControl, TouchesAndKeysReachTheServerWholeAndInOrder) {
    adb::testing::reset_input_coordinator();
    StreamWorld world;
    auto channel = world.channel();
    ASSERT_TRUE(world.start(channel).ok);
    auto& state = *world.state;
    const auto epoch = adb::current_input_epoch();

    ASSERT_TRUE(send_touch_event(state, "SIM123", TouchAction::down, 540, 1200, 1080, 2400, false));
    // While a touch is held there is no current epoch; it comes back once the up has been sent.
    EXPECT_EQ(adb::current_input_epoch(), adb::no_input_epoch);
    ASSERT_TRUE(send_touch_event(state, "SIM123", TouchAction::move, 541, 1201, 1080, 2400, false));
    EXPECT_EQ(adb::current_input_epoch(), adb::no_input_epoch);
    const auto up =
        send_touch_event(state, "SIM123", TouchAction::up, 541, 1201, 1080, 2400, false);
    ASSERT_TRUE(up);
    EXPECT_EQ(json::to_compact_text(*up),
              R"({"action":"up","native":true,"ok":true,"x":541,"y":1201})");
    // The down, the move and the up have each added one. The key press below adds one more,
    // although it sends two messages.
    EXPECT_EQ(adb::current_input_epoch(), epoch + 3);
    // The spaces around the serial are ignored when it is matched, while the answer repeats the
    // key name as given, prefix included.
    const auto key = send_key_event(state, " SIM123 ", "KEYCODE_BACK", false);
    ASSERT_TRUE(key);
    EXPECT_EQ(json::to_compact_text(*key), R"({"keycode":"KEYCODE_BACK","native":true,"ok":true})");
    EXPECT_EQ(adb::current_input_epoch(), epoch + 4);

    const auto [back_down, back_up] = key_messages(4);
    const std::string expected = touch_message(TouchAction::down, 540, 1200, 1080, 2400) +
                                 touch_message(TouchAction::move, 541, 1201, 1080, 2400) +
                                 touch_message(TouchAction::up, 541, 1201, 1080, 2400) + back_down +
                                 back_up;
    EXPECT_EQ(hex(control_bytes(world, expected.size())), hex(expected));

    // Eight senders at once: every message arrives whole.
    std::vector<std::thread> senders;
    // Thread t sends x = t and y from 0 to 49, so the 8 times 50 messages are all different and
    // each can be found again in the received bytes.
    for (int t = 0; t < 8; ++t) {
        senders.emplace_back([&state, t] {
            for (int i = 0; i < 50; ++i)
                EXPECT_TRUE(
                    send_touch_event(state, "SIM123", TouchAction::move, t, i, 1080, 2400, false));
        });
    }
    for (auto& sender : senders)
        sender.join();
    const std::string all = control_bytes(world, expected.size() + 400 * 32);
    ASSERT_EQ(all.size(), expected.size() + 400 * 32);
    std::set<std::string> seen;
    // Cuts the bytes after the first part into 32-byte pieces. If two writes had mingled, some
    // pieces would match no message sent. The order among threads is left open.
    for (std::size_t at = expected.size(); at < all.size(); at += 32)
        seen.insert(all.substr(at, 32));
    EXPECT_EQ(seen.size(), 400u);
    for (int t = 0; t < 8; ++t) {
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ(seen.count(touch_message(TouchAction::move, t, i, 1080, 2400)), 1u);
    }
    adb::testing::reset_input_coordinator();
}

// The serial has to match that of the running session, and a mismatch is refused before anything
// is written.
TEST(ManualControl, FindsTheControlSocketOnlyForTheStreamsDevice) {
    StreamWorld world;
    auto& state = *world.state;
    EXPECT_EQ(control_socket_for_device(state, "SIM123").error(),
              "scrcpy control socket is not connected");
    // A dry run answers without a stream.
    const auto dry = send_touch_event(state, "SIM123", TouchAction::down, 1, 2, 3, 4, true);
    ASSERT_TRUE(dry);
    EXPECT_EQ(json::to_compact_text(*dry),
              R"({"action":"down","dry_run":true,"native":true,"ok":true,"x":1,"y":2})");
    // The key name is checked before the dry run is answered, so a dry run still reports an
    // unknown key.
    EXPECT_EQ(send_key_event(state, "", "nope", true).error(),
              "Unsupported keycode for scrcpy control: nope");
    EXPECT_EQ(json::to_compact_text(*send_key_event(state, "", "HOME", true)),
              R"({"dry_run":true,"keycode":"HOME","native":true,"ok":true})");

    auto channel = world.channel();
    ASSERT_TRUE(world.start(channel).ok);
    EXPECT_EQ(send_touch_event(state, "OTHER", TouchAction::down, 1, 2, 3, 4, false).error(),
              "The screen stream belongs to a different device. Reopen the viewer for the "
              "selected device.");
    EXPECT_TRUE(control_socket_for_device(state, " SIM123 "));
    // Neither the refused touch nor the lookup has sent a byte to the server.
    EXPECT_TRUE(world.scenario.device().stream_control_bytes().empty());

    // Poisoning comes last because the state's lock can't be used normally afterwards; the lookup
    // must turn it into an error text.
    test::poison(state.status_lock());
    EXPECT_EQ(control_socket_for_device(state, "SIM123").error(),
              "Screen stream state lock failed");
}

TEST(ManualControl, AnEmptySerialMatchesASessionForTheDefaultDevice) {
    StreamWorld world;
    auto channel = world.channel();
    ASSERT_TRUE(world.start(channel, "").ok);
    EXPECT_TRUE(control_socket_for_device(*world.state, ""));
    EXPECT_TRUE(send_key_event(*world.state, "", "BACK", false));
}

TEST(ManualControl, AFailedWriteIsReportedAndTheNextIsTriedAfresh) {
    adb::testing::reset_input_coordinator();
    StreamWorld world;
    auto channel = world.channel();
    ASSERT_TRUE(world.start(channel).ok);
    auto& state = *world.state;
    // Held separately so that the test can poison this connection's mutex while the state goes on
    // using the same connection.
    auto control = *control_socket_for_device(state, "SIM123");

    ASSERT_TRUE(send_touch_event(state, "SIM123", TouchAction::down, 1, 1, 10, 10, false));
    test::poison(control->mutex());
    EXPECT_EQ(send_touch_event(state, "SIM123", TouchAction::up, 1, 1, 10, 10, false).error(),
              "scrcpy control socket lock failed");
    // The failed up leaves the touch held; only the stop ends it.
    EXPECT_EQ(adb::current_input_epoch(), adb::no_input_epoch);
    // Stopping the stream has to release the held touch, or the epoch would stay unavailable after
    // the connection is gone.
    stop_stream(state);
    EXPECT_NE(adb::current_input_epoch(), adb::no_input_epoch);

    // The server gone: the writes fail with the system's text, each tried again.
    ASSERT_TRUE(world.start(channel).ok);
    // Fetched again because the restarted stream has its own connection, while `control` still
    // refers to the first one with its poisoned mutex.
    auto fresh = *control_socket_for_device(state, "SIM123");
    std::shared_ptr<ServerHolder> server;
    {
        // The server pointer is copied inside this block so that the status lock is released
        // before the process is killed.
        auto shared = state.status_lock().lock();
        server = shared.value()->session->server;
    }
    kill_server_process(*server);
    std::optional<std::string> failure;
    int tries = 0;
    // The first writes may still succeed, since the kernel accepts bytes until the end of the
    // connection is noticed. The loop therefore tries up to 200 times, 5 ms apart, about a second.
    for (; tries < 200 && !failure; ++tries) {
        auto sent = fresh->write_control_message(key_messages(4).first);
        if (!sent)
            failure = sent.error();
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->starts_with("scrcpy control send failed: ")) << *failure;
    // The second failure carries the system's text again, not "is not connected", so a write that
    // failed without a partial message has not closed the connection.
    const auto again = fresh->write_control_message(key_messages(4).first);
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().starts_with("scrcpy control send failed: "));
    adb::testing::reset_input_coordinator();
}

// A socket pair whose peer reads nothing until told to: our end has a short write time-out and
// small buffers, so a message larger than what is left is cut short by the time-out.
struct StalledPeer {
    StalledPeer() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        ours = process::UniqueFd(fds[0]);
        peer = process::UniqueFd(fds[1]);
        const int small = 4096;
        ::setsockopt(ours.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        // The short write time-out ends a blocked send quickly. The read time-out on the peer lets
        // drain return when the stream is open but silent.
        set_write_timeout(ours.get(), 50ms);
        set_read_timeout(peer.get(), 200ms);
    }
    // Everything the peer can read; `ended` tells whether the stream ended (else a read timed out).
    std::string drain(bool& ended) {
        std::string got;
        std::array<char, 65536> buffer{};
        for (;;) {
            const ssize_t n = ::recv(peer.get(), buffer.data(), buffer.size(), 0);
            if (n > 0) {
                got.append(buffer.data(), static_cast<std::size_t>(n));
                continue;
            }
            // recv gives 0 at the end of the stream and -1 on an error or time-out, so `ended` is
            // true only when our end was closed.
            ended = n == 0;
            return got;
        }
    }
    // The tests move this end into a ControlConnection, which owns it from then on; the peer stays
    // here, so the connection is not ended from that side.
    process::UniqueFd ours;
    process::UniqueFd peer;
};

TEST(ManualControl, AMessageCutShortClosesTheConnectionAndNothingMoreIsWritten) {
    const std::string key = key_messages(4).first;
    {
        SCOPED_TRACE("a message cut short");
        StalledPeer pair;
        ControlConnection connection(std::move(pair.ours));
        const std::string message(1u << 20, '\x02');  // far more than the buffers hold
        const auto cut = connection.write_control_message(message);
        ASSERT_FALSE(cut);
        EXPECT_TRUE(cut.error().starts_with("scrcpy control send failed: ")) << cut.error();
        // After part of a message the receiver would take the next bytes as the rest of it. The
        // connection can't be brought back into step, so it is closed.
        EXPECT_TRUE(connection.closed());
        bool ended = false;
        const std::string got = pair.drain(ended);
        EXPECT_GT(got.size(), 0u);
        EXPECT_LT(got.size(), message.size());
        EXPECT_TRUE(ended) << "the connection stays open after a partial message";
        EXPECT_EQ(connection.write_control_message(key).error(),
                  "scrcpy control socket is not connected");
    }
    {
        SCOPED_TRACE("a message refused whole");
        StalledPeer pair;
        ControlConnection connection(std::move(pair.ours));
        std::size_t whole = 0;
        std::optional<std::string> refused;
        // Writes 14-byte messages until the full buffers make one fail. The cap of 100,000, or 1.4
        // MB, ends the loop should no write be refused.
        while (!refused && whole < 100'000) {
            if (auto sent = connection.write_control_message(key); sent)
                ++whole;
            else
                refused = sent.error();
        }
        ASSERT_TRUE(refused);
        // No byte of it went out, so the stream is still aligned: the connection stays.
        EXPECT_FALSE(connection.closed());
        bool ended = false;
        // The peer gets exactly the accepted messages: with 300 accepted, 4,200 bytes and nothing
        // of the refused one.
        EXPECT_EQ(pair.drain(ended).size(), whole * key.size());
        EXPECT_FALSE(ended);
        // Draining has made room, so the same connection works again and the next message arrives
        // by itself.
        EXPECT_TRUE(connection.write_control_message(key));
        EXPECT_EQ(pair.drain(ended), key);
    }
}

TEST(ManualControl, AClosedControlConnectionShowsInTheStatus) {
    adb::testing::reset_input_coordinator();
    StreamWorld world;
    auto channel = world.channel();
    ASSERT_TRUE(world.start(channel).ok);
    auto& state = *world.state;
    StalledPeer pair;
    auto stalled = std::make_shared<ControlConnection>(std::move(pair.ours));
    {
        // Swaps the session's connection for the stalled one. The lock is held just for this block
        // because the sends below need it too.
        auto held = state.status_lock().lock();
        held.value()->session->control = stalled;
    }
    // A megabyte can't fit, so this write is cut short and closes the connection, which the
    // session still refers to.
    ASSERT_FALSE(stalled->write_control_message(std::string(1u << 20, '\x02')));
    ASSERT_TRUE(stalled->closed());

    const auto touch = send_touch_event(state, "SIM123", TouchAction::down, 1, 1, 10, 10, false);
    ASSERT_FALSE(touch);
    EXPECT_EQ(touch.error(), "scrcpy control socket is not connected");
    EXPECT_EQ(send_key_event(state, "SIM123", "BACK", false).error(),
              "scrcpy control socket is not connected");
    {
        auto held = state.status_lock().lock();
        const StreamStatus& status = held.value()->status;
        // Sending over the closed connection has marked control as lost in the status and given
        // the reason, yet the stream itself still counts as running.
        EXPECT_FALSE(status.control_connected);
        EXPECT_EQ(status.error, std::string(control_closed_text));
        EXPECT_TRUE(status.running);
    }
    adb::testing::reset_input_coordinator();
}

TEST(ControlReader, DrainsUntilStopOrTheEnd) {
    common::LogCapture log;
    {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        process::UniqueFd peer(fds[1]);
        const std::string device_messages(5000, '\x01');
        ASSERT_EQ(::write(peer.get(), device_messages.data(), device_messages.size()), 5000);
        // The peer closes before the loop starts, so the loop reads the 5,000 waiting bytes, meets
        // the end of the stream and returns on this thread without the stop flag.
        peer.reset();
        std::atomic<bool> stop{false};
        control_reader_loop(process::UniqueFd(fds[0]), stop);  // returns at the end
    }
    {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        process::UniqueFd ours(fds[0]);
        process::UniqueFd peer(fds[1]);
        // A blocked read can't see the stop flag, so the time-out is what lets the loop look at
        // it, at least every 100 ms while the peer is silent.
        set_read_timeout(ours.get(), 100ms);
        auto stop = std::make_shared<std::atomic<bool>>(false);
        auto reader = spawn_control_reader(std::move(ours), stop, common::default_thread_starter());
        ASSERT_TRUE(reader);
        // Longer than one read time-out, so the reader has to survive a read that timed out before
        // it is told to stop.
        std::this_thread::sleep_for(150ms);
        stop->store(true);
        reader->join();  // within the read time-out
    }
    // Reaching the end, timing out and being stopped are normal and leave nothing in the log.
    EXPECT_TRUE(log.lines_of("app_lib::scrcpy").empty());
    {
        int fds[2];
        // A pipe is not a socket, so the read fails with a real error, which ends the loop and is
        // logged at debug level. The write end stays open, so the end of the stream can't be the
        // cause.
        ASSERT_EQ(::pipe(fds), 0);
        process::UniqueFd write_end(fds[1]);
        std::atomic<bool> stop{false};
        control_reader_loop(process::UniqueFd(fds[0]), stop);
    }
    EXPECT_TRUE(log.contains(LogLevel::debug, "app_lib::scrcpy",
                             "scrcpy control socket read stopped: Socket operation on non-socket"));
}

}  // namespace
}  // namespace corvane::scrcpy
