/*
 * Runs the video thread against the simulated device and checks what the page's channel receives,
 * what the status says and what is cleaned up at the end. A start makes the connections, launches
 * the thread and stores the session; the ready flag then lets the thread begin. Packets go from
 * the device's server through the socket and the flow window to the recording channel, while
 * counters and errors go to the shared status under its lock. The thread runs on its own, so tests
 * wait for channel messages or poll the status before they judge the result.
 */
#include "scrcpy/video_thread.hpp"

#include <algorithm>
#include <chrono>
#include <numeric>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "adb/input_coordinator.hpp"
#include "common/log_capture.hpp"
#include "scrcpy/manual_control.hpp"
#include "scrcpy/server_tunnel.hpp"
#include "scrcpy/stream_sockets.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/fake_adb/simulated_device.hpp"
#include "support/h264_clip/h264_clip.hpp"
#include "support/recording_channel.hpp"
#include "support/recording_control_writer.hpp"
#include "support/temp_dir.hpp"

namespace corvane::scrcpy {
namespace {

using namespace std::chrono_literals;
using Acknowledge = test::RecordingChannel::Acknowledge;

// Built once and shared, as the tests read it without changing it. The 30 frames are one group,
// with a key frame at the start and deltas after it.
const test::H264Clip& clip() {
    static const test::H264Clip made = test::make_h264_clip(30, 360, 800, 30, 30);
    return made;
}

// The other limits keep their defaults; a test that needs a shorter one sets it on its own copy.
StreamTimings test_timings() {
    StreamTimings timings;
    timings.adb_step = 5s;
    return timings;
}

// A session as a start makes it, from this unit's operations alone, on the simulated device.
class SimulatedStream {
public:
    // The keys can be replaced by another stream() call before start(). Tests do so when the video
    // file must first be written into the scenario that this object owns.
    SimulatedStream(nlohmann::json keys, Acknowledge acknowledge = Acknowledge::at_once,
                    StreamTimings timings = test_timings())
        : state_(std::make_shared<ScreenStreamState>(common::system_clock(), timings)),
          channel_(std::make_shared<test::RecordingChannel>(state_, acknowledge)) {
        scenario_.device().stream(std::move(keys));
    }

    // Covers a test that leaves early on a failed ASSERT: destroying a session whose threads are
    // not joined would terminate the process.
    ~SimulatedStream() { stop(); }

    test::FakeAdbScenario& scenario() { return scenario_; }
    test::RecordingChannel& channel() { return *channel_; }
    ScreenStreamState& state() { return *state_; }
    std::uint16_t port() const { return port_; }
    StreamStatus status() { return stream_status_snapshot(*state_); }

    // Push, forward, server, both sockets, the readers, the stored session, then ready (unless
    // told not to).
    void start(bool set_ready = true) {
        // A failed ASSERT returns from start() alone, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to end the test as well.
        const auto jar = dir_.write("scrcpy-server-v3.3.4", "jar");
        port_ = *allocate_stream_port();
        const auto& timings = state_->timings();
        const auto pushed = push_server_jar("SIM123", jar, timings);
        ASSERT_TRUE(pushed) << pushed.error();
        ASSERT_TRUE(forward_stream_port("SIM123", port_, 255, timings));
        auto child = start_scrcpy_server("SIM123", StreamConfig{}, 255);
        ASSERT_TRUE(child) << child.error();
        auto holder = std::make_shared<ServerHolder>();
        **holder->child.lock() = child->process;
        // The order of the two connections matters: the video socket takes the one that carries
        // the dummy byte, and the control socket follows on the same port.
        auto video = connect_video_socket(port_, timings, state_->clock());
        ASSERT_TRUE(video) << video.error();
        auto control = connect_stream_socket(port_, timings.control_connect, "control", timings,
                                             state_->clock());
        ASSERT_TRUE(control) << control.error();
        prepare_control_socket(control->get(), timings);

        StreamSession session;
        session.serial = "SIM123";
        // The readers drain the server's output and keep its last line in the state, where the
        // metadata timeout finds it for its error text.
        ASSERT_TRUE(spawn_server_log_readers(*child, state_, common::default_thread_starter(),
                                             session.log_threads));
        session.stop = std::make_shared<std::atomic<bool>>(false);
        session.server = holder;
        session.control = std::make_shared<ControlConnection>(std::move(*control));
        session.video_flow = std::make_shared<common::PoisonMutex<VideoFlow>>();
        (**session.video_flow->lock()).stream_id = 0x01020304;
        session.port = port_;
        // Starts false because the thread is launched before the session is stored, and must not
        // announce the stream until then.
        ready_ = std::make_shared<std::atomic<bool>>(false);
        stop_ = session.stop;
        // The flags, the holder and the flow are shared with the session by pointer, so a teardown
        // and the thread act on the same ones. The video socket moves to the thread alone.
        VideoThreadArgs args{std::move(*video), state_, channel_,
                             session.stop,      ready_, holder,
                             "SIM123",          port_,  state_->clock().now_mono(),
                             session.video_flow};
        session.video_thread = std::thread(video_thread_main, std::move(args));
        {
            // Status and session are written under one lock, so a reader that takes it does not
            // find one without the other. The lock ends with this block, before ready is set.
            auto shared = state_->status_lock().lock();
            ASSERT_TRUE(shared);
            auto& status = shared.value()->status;
            status.running = true;
            status.state = "waiting_video_metadata";
            status.port = port_;
            status.control_connected = true;
            shared.value()->session = std::move(session);
        }
        if (set_ready)
            ready_->store(true);
    }

    // The stored session's server has been killed (its holder emptied).
    bool server_gone() {
        // Without a stored session the answer is false, so true means an emptied holder and not an
        // absent one. The error test relies on the session staying stored after the thread has
        // ended.
        auto shared = state_->status_lock().lock();
        if (!shared || !shared.value()->session)
            return false;
        auto child = shared.value()->session->server->child.lock();
        return child && !child.value()->has_value();
    }

    // The teardown: stop set, server killed, forward removed, every thread joined.
    void stop() {
        // Taking the session out under the lock makes a second call, such as the destructor's,
        // return at once. The lock is released before the joins because the video thread needs it
        // to write its final status.
        std::optional<StreamSession> session;
        if (auto shared = state_->status_lock().lock())
            session = std::exchange(shared.value()->session, std::nullopt);
        if (!session)
            return;
        // The flag goes first: killing the server closes the connection, and a thread that met
        // this without the flag set would take it for a failure.
        session->stop->store(true);
        kill_server_process(*session->server);
        remove_stream_forward(session->serial, session->port, state_->timings());
        // Killing the server closes its output pipes, which lets the log readers finish. Joined
        // before that, they could block for good.
        session->video_thread.join();
        for (auto& thread : session->log_threads)
            thread.join();
    }

    // Waits until the video thread has ended the stream (its last event came).
    bool wait_for_end() {
        // A true result means the last event was sent, not that the cleanup behind it is done;
        // tests that depend on the cleanup poll for it or call stop().
        return channel_->wait_until([](const auto& messages) {
            for (const auto& message : messages) {
                const auto* text = std::get_if<std::string>(&message);
                // Video messages are binary and hold no event to parse.
                if (text == nullptr)
                    continue;
                const auto event = nlohmann::json::parse(*text)["event"];
                if (event == "stopped" || event == "error")
                    return true;
            }
            return false;
        });
    }

    std::vector<std::string> event_names() const {
        std::vector<std::string> names;
        for (const auto& event : channel_->events())
            names.push_back(event["event"]);
        return names;
    }

    // Null until start() has run. This copy stays valid after stop() has moved the session away.
    std::shared_ptr<std::atomic<bool>> stop_flag() { return stop_; }
    std::shared_ptr<std::atomic<bool>> ready_flag() { return ready_; }

private:
    test::FakeAdbScenario scenario_;
    test::TempDir dir_;
    // Declared before channel_, because members are initialised in this order and the channel is
    // built from the state.
    std::shared_ptr<ScreenStreamState> state_;
    std::shared_ptr<test::RecordingChannel> channel_;
    std::shared_ptr<std::atomic<bool>> stop_;
    std::shared_ptr<std::atomic<bool>> ready_;
    std::uint16_t port_ = 0;
};

// The returned name is what goes under the device's video key.
std::string write_video(test::FakeAdbScenario& scenario, const std::string& bytes) {
    scenario.write_file("video.bin", bytes);
    return "video.bin";
}

// Reads the big-endian number in bytes 16 to 23 of the 32-byte message header.
std::uint64_t sequence_of(const std::vector<std::uint8_t>& message) {
    std::uint64_t sequence = 0;
    for (std::size_t i = 16; i < 24; ++i)
        sequence = (sequence << 8) | message[i];
    return sequence;
}

// The exit code is part of the condition, so an attempt that adb refused does not count as a
// removal.
bool removed_forward(test::FakeAdbScenario& scenario, std::uint16_t port) {
    for (const auto& call : scenario.calls()) {
        if (call.device && call.device->action == "forward_remove" &&
            call.argv.back() == "tcp:" + std::to_string(port) && call.exit_code == 0)
            return true;
    }
    return false;
}

TEST(H264Clip, SplitsIntoTheConfigurationAndOneAccessUnitPerFrame) {
    const auto& made = clip();
    const std::vector<std::uint8_t> sps_start = {0, 0, 0, 1, 0x67, 0x42, 0xc0, 0x1e};
    ASSERT_GE(made.config.size(), sps_start.size());
    EXPECT_TRUE(std::equal(sps_start.begin(), sps_start.end(), made.config.begin()));
    ASSERT_EQ(made.frames.size(), 30u);
    for (std::size_t i = 0; i < made.frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(made.frames[i].key, i == 0);
        // Integer division: frame 1 is at 33333 µs and frame 29 at 966666 µs.
        EXPECT_EQ(made.frames[i].pts_us, i * 1000000 / 30);
        // Neighbours must differ, or comparing payloads in the stream tests would miss a repeated
        // or skipped frame. Frame 0 has no predecessor and is compared with frame 1.
        EXPECT_NE(made.frames[i].data, made.frames[i == 0 ? 1 : i - 1].data);
    }
}

TEST(VideoThread, StreamsAClipPacedByItsTimesUntilStopped) {
    SimulatedStream stream(nlohmann::json::object());
    // The device holds the connection open after the clip, so the stop flag is what ends this
    // stream and not the end of the data.
    stream.scenario().device().stream(
        {{"pace", "pts"},
         {"after", "hold"},
         {"video", write_video(stream.scenario(), clip().server_bytes())}});
    ASSERT_NO_FATAL_FAILURE(stream.start());

    ASSERT_TRUE(stream.channel().wait_until([](const auto& messages) {
        std::size_t binaries = 0;
        for (const auto& message : messages)
            binaries += std::holds_alternative<std::vector<std::uint8_t>>(message) ? 1 : 0;
        // One configuration and 30 frames.
        return binaries == 31;
    }));
    const auto streaming = stream.status();
    EXPECT_EQ(streaming.state, "streaming");
    EXPECT_TRUE(streaming.running);
    EXPECT_TRUE(streaming.first_frame_ms.has_value());
    EXPECT_EQ(streaming.video_codec, "h264");
    EXPECT_EQ(streaming.video_width, 360u);
    EXPECT_EQ(streaming.video_height, 800u);

    // The flag alone leaves the server running, so the thread ends by itself and sends the stopped
    // event. The stop() after it joins the thread, which makes the events and the status below
    // final.
    stream.stop_flag()->store(true);
    ASSERT_TRUE(stream.wait_for_end());
    stream.stop();

    const auto events = stream.channel().events();
    ASSERT_GE(events.size(), 4u);
    // nlohmann::json sorts object keys, so parsing and dumping this text gives it the same key
    // order as the event's dump.
    EXPECT_EQ(events[0].dump(),
              nlohmann::json::parse(R"({"event":"started","data":{"version":"3.3.4","port":)" +
                                    std::to_string(stream.port()) + R"(,"control":true}})")
                  .dump());
    EXPECT_EQ(events[1].dump(),
              R"({"data":{"codec":"h264","height":800,"width":360},"event":"videoCodec"})");
    EXPECT_EQ(events[2]["event"], "firstFrame");
    // The count is the 12-byte codec header, then 12 header bytes and the payload for the
    // configuration and for each frame. The dummy byte, read during the handshake, is not in it.
    std::uint64_t expected_bytes = 12 + 12 + clip().config.size();
    for (const auto& frame : clip().frames)
        expected_bytes += 12 + frame.data.size();
    EXPECT_EQ(events.back().dump(), R"({"data":{"bytesRead":)" + std::to_string(expected_bytes) +
                                        R"(,"frames":30},"event":"stopped"})");
    // 30 frames at 30 fps take about a second: a statistics event or so, never one per packet.
    std::size_t stats = 0;
    for (const auto& event : events)
        stats += event["event"] == "stats" ? 1 : 0;
    EXPECT_LE(stats, 2u);

    const auto binaries = stream.channel().binaries();
    ASSERT_EQ(binaries.size(), 31u);
    EXPECT_EQ(binaries[0][4], 0x01);
    EXPECT_EQ(std::vector<std::uint8_t>(binaries[0].begin() + 32, binaries[0].end()),
              clip().config);
    // The configuration took sequence 1, so frame i is binary i + 1 with sequence i + 2.
    for (std::size_t i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sequence_of(binaries[i + 1]), i + 2);
        EXPECT_EQ(std::vector<std::uint8_t>(binaries[i + 1].begin() + 32, binaries[i + 1].end()),
                  clip().frames[i].data);
    }
    EXPECT_EQ(binaries[1][4], 0x02);

    const auto stopped = stream.status();
    EXPECT_EQ(stopped.state, "stopped");
    EXPECT_TRUE(stopped.ok);
    EXPECT_FALSE(stopped.running);
    EXPECT_EQ(stopped.bytes_read, expected_bytes);
    EXPECT_EQ(stopped.frames, 30u);
    // Checks both sides: the adb call succeeded, and the device has no stream forward left.
    EXPECT_TRUE(removed_forward(stream.scenario(), stream.port()));
    EXPECT_TRUE(stream.scenario().device().stream_forwards().empty());
    EXPECT_EQ(stream.scenario().device().stream_sent().size(), 31u);
}

// The device turned: a second configuration of another size and its frames follow the first.
TEST(VideoThread, ANewConfigurationOfAnotherSizeIsTheStatusSize) {
    const auto turned = test::make_h264_clip(5, 800, 360, 30, 5);
    // The second clip loses its first 12 bytes, the codec header, since the stream has already
    // sent one. Its configuration and five frames bring the messages to 31 + 6 = 37.
    const std::string bytes = clip().server_bytes() + turned.server_bytes().substr(12);
    SimulatedStream stream(nlohmann::json::object());
    stream.scenario().device().stream(
        {{"pace", "burst"}, {"after", "hold"}, {"video", write_video(stream.scenario(), bytes)}});
    ASSERT_NO_FATAL_FAILURE(stream.start());
    ASSERT_TRUE(stream.channel().wait_until([](const auto& messages) {
        std::size_t binaries = 0;
        for (const auto& message : messages)
            binaries += std::holds_alternative<std::vector<std::uint8_t>>(message) ? 1 : 0;
        return binaries == 37;
    }));
    // The codec header said 360 × 800 and was not repeated, so the new size comes from the second
    // configuration.
    const auto status = stream.status();
    EXPECT_EQ(status.video_width, 800u);
    EXPECT_EQ(status.video_height, 360u);
    stream.stop_flag()->store(true);
    ASSERT_TRUE(stream.wait_for_end());
}

std::string codec_header() {
    return test::server_codec_header(0x68323634, 360, 800);
}

// The payload is filler: the cases built from it need packets of the right length, not video that
// decodes.
std::string packet(bool config, bool key, std::uint64_t pts, std::size_t size) {
    return test::server_packet(config, key, pts, std::vector<std::uint8_t>(size, 0x41));
}

// The first 12 bytes of a packet header announcing `size`, and no payload.
std::string header_only(std::uint32_t size) {
    // Bytes 8 to 11 are overwritten with the size, highest byte first: 33554433 becomes 02 00 00
    // 01. As no payload follows, the thread has to refuse the packet from its header.
    std::string header = packet(false, true, 0, 1).substr(0, 12);
    for (int i = 0; i < 4; ++i)
        header[8 + i] = static_cast<char>(size >> (8 * (3 - i)));
    return header;
}

TEST(VideoThread, EndsWithTheErrorThatStoppedIt) {
    const std::string two_frames = codec_header() + packet(true, false, 0, 20) +
                                   packet(false, true, 0, 100) + packet(false, false, 33333, 100);
    const struct {
        const char* name;
        std::string video;  // empty: none
        nlohmann::json keys;
        // With 5 the channel closes before the last of six messages: the started, videoCodec and
        // firstFrame events and the three packets of two_frames.
        std::optional<std::size_t> close_channel_after;
        std::string error;
    } cases[] = {
        {"a packet of size 0",
         codec_header() + header_only(0),
         {},
         {},
         "Invalid scrcpy packet size: 0"},
        {"a packet over 32 MiB",
         codec_header() + header_only(33554433),
         {},
         {},
         "Invalid scrcpy packet size: 33554433"},
        {"the server closing mid-stream",
         two_frames,
         {{"after", "close"}},
         {},
         "scrcpy video header read failed: stream ended"},
        {"no codec header",
         "",
         {{"log", {{{"stderr", "[server] INFO: waiting\n"}}}}},
         {},
         "timed out waiting for scrcpy video metadata; Android server did not write the codec "
         "header; last server log: [server] INFO: waiting"},
        {"the page's channel closing", two_frames, {}, 5, "scrcpy video channel closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto timings = test_timings();
        // The case without a codec header ends by this limit, so a short one keeps the test quick.
        timings.metadata = 1500ms;
        // A case written with {} holds a json null, which becomes an empty object here.
        auto keys = c.keys.is_null() ? nlohmann::json::object() : c.keys;
        SimulatedStream stream(nlohmann::json::object(), Acknowledge::at_once, timings);
        if (!c.video.empty())
            keys["video"] = write_video(stream.scenario(), c.video);
        stream.scenario().device().stream(keys);
        if (c.close_channel_after)
            stream.channel().close_after(*c.close_channel_after);
        ASSERT_NO_FATAL_FAILURE(stream.start());
        // The end is in the status once the thread has finished it.
        for (int i = 0; i < 400 && stream.status().state != "error"; ++i)
            std::this_thread::sleep_for(25ms);
        // The loop above gives up after 400 × 25 ms, ten seconds; the checks then show the state
        // that was reached.
        const auto status = stream.status();
        EXPECT_EQ(status.state, "error");
        EXPECT_FALSE(status.ok);
        EXPECT_FALSE(status.running);
        EXPECT_FALSE(status.control_connected);
        EXPECT_EQ(status.error, c.error);
        if (c.video.empty()) {
            EXPECT_EQ(status.bytes_read, 0u);
            EXPECT_EQ(status.frames, 0u);
        }
        // stop() has not been called, so killing the server and removing the forward were the
        // thread's own work.
        EXPECT_TRUE(stream.server_gone());
        EXPECT_TRUE(removed_forward(stream.scenario(), stream.port()));
        if (c.close_channel_after) {
            // A closed channel takes no error event either, so the count stays at five and the
            // error shows in the status alone.
            EXPECT_EQ(stream.channel().messages().size(), *c.close_channel_after);
        } else {
            const auto events = stream.channel().events();
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(events.back()["event"], "error");
            EXPECT_EQ(events.back()["data"]["error"], c.error);
        }
    }
}

// No video is configured, so no codec header comes. A stop in this phase leaves the status as
// start() wrote it and sends neither a stopped nor an error event.
TEST(VideoThread, AStopBeforeTheCodecHeaderEndsSilently) {
    for (const bool ready : {true, false}) {
        SCOPED_TRACE(ready ? "waiting for the codec header" : "before ready");
        SimulatedStream stream(nlohmann::json::object());
        ASSERT_NO_FATAL_FAILURE(stream.start(ready));
        if (ready) {
            ASSERT_TRUE(stream.channel().wait_for_event("started"));
        }
        // Gives the thread time to reach the wait under test before the stop arrives.
        std::this_thread::sleep_for(100ms);
        stream.stop();
        EXPECT_EQ(stream.event_names(),
                  ready ? std::vector<std::string>{"started"} : std::vector<std::string>{});
        EXPECT_TRUE(stream.channel().binaries().empty());
        const auto status = stream.status();
        EXPECT_EQ(status.state, "waiting_video_metadata");
        EXPECT_TRUE(status.ok);
        EXPECT_EQ(status.error, std::nullopt);
    }
}

TEST(VideoThread, FinishingAnotherPortsSessionChangesNothing) {
    ScreenStreamState state(common::system_clock());
    {
        auto shared = state.status_lock().lock();
        shared.value()->status.port = 51000;
        shared.value()->status.state = "streaming";
    }
    // The port tells sessions apart: a thread that ends late must not overwrite the status of a
    // stream on another port.
    finish_stream_status(state, 51001, 10, 1, std::string("x"));
    EXPECT_EQ(stream_status_snapshot(state).state, "streaming");
    finish_stream_status(state, 51000, 10, 1, std::string("x"));
    EXPECT_EQ(stream_status_snapshot(state).state, "error");
    EXPECT_EQ(stream_status_snapshot(state).bytes_read, 10u);
}

// A stream that goes quiet (a still screen) sends no packet after its drops: the statistics that
// count them must not wait for one, or the page and the status never learn of them.
TEST(VideoThread, DropsAtTheEndOfAStreamReachTheStatisticsAtOnce) {
    SimulatedStream stream(nlohmann::json::object(), Acknowledge::never);
    stream.scenario().device().stream(
        {{"video", write_video(stream.scenario(), clip().server_bytes())}});
    ASSERT_NO_FATAL_FAILURE(stream.start());

    // The configuration and the key frame, then fourteen deltas; the other fifteen are dropped.
    ASSERT_TRUE(stream.channel().wait_until([](const auto& messages) {
        for (const auto& message : messages) {
            const auto* text = std::get_if<std::string>(&message);
            if (text == nullptr)
                continue;
            const auto event = nlohmann::json::parse(*text);
            // Statistics may come earlier with a smaller count, so the wait is for the event that
            // has the full 15.
            if (event["event"] == "stats" && event["data"]["droppedFrames"] == 15)
                return true;
        }
        return false;
    })) << ::testing::PrintToString(stream.event_names());
    EXPECT_EQ(stream.channel().binaries().size(), 16u);
    EXPECT_EQ(stream.status().dropped_frames, 15u);
    stream.stop();
}

TEST(VideoThread, APageThatNeverAcknowledgesGetsSixteenThenTheNextKeyAfterItsAck) {
    SimulatedStream stream(nlohmann::json::object(), Acknowledge::never);
    // The clip is looped so that another key frame comes after the acknowledgement. In a single
    // pass the remaining deltas would be dropped and sending would not resume.
    stream.scenario().device().stream(
        {{"pace", "pts"},
         {"loop", 3},
         {"video", write_video(stream.scenario(), clip().server_bytes())}});
    ASSERT_NO_FATAL_FAILURE(stream.start());

    // A second in: sixteen messages out, the rest dropped, and the statistics still coming.
    ASSERT_TRUE(stream.channel().wait_for_event("stats"));
    EXPECT_EQ(stream.channel().binaries().size(), 16u);
    // The count is cumulative, so the last statistics event holds the total to compare with the
    // status.
    std::uint64_t dropped = 0;
    for (const auto& event : stream.channel().events()) {
        if (event["event"] == "stats")
            dropped = event["data"]["droppedFrames"];
    }
    EXPECT_GT(dropped, 0u);
    EXPECT_EQ(stream.status().dropped_frames, dropped);

    // This acknowledges sequence 16 and empties the window, but sending resumes at the key frame
    // of the next pass, with the configuration repeated ahead of it.
    stream.channel().acknowledge_last();
    ASSERT_TRUE(stream.channel().wait_until([](const auto& messages) {
        std::size_t binaries = 0;
        for (const auto& message : messages)
            binaries += std::holds_alternative<std::vector<std::uint8_t>>(message) ? 1 : 0;
        // At least 18, as further frames may follow before the check.
        return binaries >= 18;
    }));
    const auto binaries = stream.channel().binaries();
    EXPECT_EQ(sequence_of(binaries[16]), 17u);
    EXPECT_EQ(binaries[16][4], 0x01);
    EXPECT_EQ(std::vector<std::uint8_t>(binaries[16].begin() + 32, binaries[16].end()),
              clip().config);
    EXPECT_EQ(sequence_of(binaries[17]), 18u);
    EXPECT_EQ(binaries[17][4], 0x02);
}

TEST(VideoThread, ALogLineThatIsNotUtf8DoesNotStallTheServer) {
    // The bytes ff fe are not valid UTF-8 and come first, so a reader that gave up on them would
    // leave the rest unread. The 200 KiB that follow exceed the usual 64 KiB pipe buffer on Linux:
    // the server would then block on its log and the video would not come.
    nlohmann::json log = nlohmann::json::array({{{"stdout_hex", "fffe0a"}}});
    std::size_t written = 0;
    for (int i = 0; written < 200 * 1024; ++i) {
        const std::string line =
            "[server] DEBUG: filler line " + std::to_string(i) + " of the server's debug output\n";
        log.push_back({{"stdout", line}});
        written += line.size();
    }
    log.push_back({{"stdout", "[server] INFO: last line\n"}});
    SimulatedStream stream(nlohmann::json::object());
    stream.scenario().device().stream(
        {{"log", log}, {"video", write_video(stream.scenario(), clip().server_bytes())}});
    ASSERT_NO_FATAL_FAILURE(stream.start());

    ASSERT_TRUE(stream.channel().wait_for_event("firstFrame", 10s));
    EXPECT_EQ(stream.status().state, "streaming");
    // The log is read on threads of its own, so its last line may land after the first frame. The
    // wait allows 200 × 25 ms, five seconds.
    for (int i = 0; i < 200 && stream.status().last_server_log != "[server] INFO: last line"; ++i)
        std::this_thread::sleep_for(25ms);
    EXPECT_EQ(stream.status().last_server_log, "[server] INFO: last line");
}

TEST(VideoThread, AStreamThatDiesReleasesAHeldTouch) {
    // The coordinator's state is shared by the whole process, so a touch held by another test
    // would show here. It is reset again at the end for the same reason.
    adb::testing::reset_input_coordinator();
    SimulatedStream stream(nlohmann::json::object());
    stream.scenario().device().stream(
        {{"pace", "pts"},
         {"after", "close"},
         {"video", write_video(stream.scenario(), clip().server_bytes())}});
    ASSERT_NO_FATAL_FAILURE(stream.start());
    test::RecordingControlWriter writer;
    // The held touch goes through a separate recording writer, and while it lasts there is no
    // current input epoch.
    ASSERT_TRUE(adb::send_manual_control(writer, "touch down", true));
    EXPECT_EQ(adb::current_input_epoch(), adb::no_input_epoch);

    ASSERT_TRUE(stream.wait_for_end());
    // The thread's cleanup follows its last event.
    for (int i = 0; i < 100 && adb::current_input_epoch() == adb::no_input_epoch; ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(stream.status().error, "scrcpy video header read failed: stream ended");
    // No touch up was sent, so an epoch that is valid again shows that the thread released the
    // hold as it ended.
    EXPECT_NE(adb::current_input_epoch(), adb::no_input_epoch);
    adb::testing::reset_input_coordinator();
}

}  // namespace
}  // namespace corvane::scrcpy
