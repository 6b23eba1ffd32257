/*
 * Pins the JSON text sent to the user interface for stream status and stream events, character by
 * character. Status records are written with sorted keys and explicit nulls, while events keep the
 * order in which their fields are declared. A fake wall clock supplies the time stamps, and a
 * recording channel shows what is sent and what happens once it is closed.
 */
#include "scrcpy/stream_records.hpp"

#include <chrono>
#include <limits>

#include <gtest/gtest.h>

#include "json/value.hpp"
#include "support/recording_channel.hpp"

namespace corvane::scrcpy {
namespace {

using std::chrono::milliseconds;

// Only the wall time is set; the monotonic time stays at its zero point, since the records checked
// here take their stamps from the wall clock.
common::FakeClock clock_at_ms(std::int64_t ms) {
    return common::FakeClock(common::MonoTime{}, common::WallTime{milliseconds(ms)});
}

// 2026-08-26T09:15:02.481Z
constexpr std::int64_t now_ms = 1787735702481;

TEST(StreamRecords, InitialStatusWritesEveryKeySortedWithNulls) {
    // A stream that has never run counts as stopped at the moment the status is made, so
    // stoppedAtMs holds the clock's time while startedAtMs is null.
    const auto clock = clock_at_ms(now_ms);
    EXPECT_EQ(json::to_compact_text(write_stream_status(initial_stream_status(clock))),
              R"({"bytesPerSecond":0,"bytesRead":0,"controlConnected":false,"droppedFrames":0,)"
              R"("error":null,"firstFrameMs":null,"frames":0,"lastServerLog":null,"ok":true,)"
              R"("port":null,"requestedQuality":{"bitRateMbps":64,"maxFps":0,"maxSize":0},)"
              R"("running":false,"startedAtMs":null,"state":"stopped","stoppedAtMs":1787735702481,)"
              R"("version":"3.3.4","videoCodec":null,"videoHeight":null,"videoWidth":null})");
}

TEST(StreamRecords, LockFailedStatusIsTheInitialOneAsAnError) {
    const auto clock = clock_at_ms(now_ms);
    // Starts from the initial status at the same clock time and changes three keys, so a
    // difference in any other field fails the comparison.
    auto expected = write_stream_status(initial_stream_status(clock));
    expected["ok"] = false;
    expected["state"] = "error";
    expected["error"] = "Screen stream state lock failed";
    EXPECT_EQ(json::to_compact_text(write_stream_status(stream_lock_failed_status(clock))),
              json::to_compact_text(expected));

    // A wall time of -5000 ms, before the epoch, is stored as 0 instead of wrapping round to a
    // huge unsigned number.
    const auto before_1970 = clock_at_ms(-5000);
    EXPECT_EQ(stream_lock_failed_status(before_1970).stopped_at_ms, 0u);
    EXPECT_EQ(initial_stream_status(before_1970).stopped_at_ms, 0u);
}

TEST(StreamRecords, StatusWritesFilledFieldsAndTheRequestedQuality) {
    StreamStatus status = initial_stream_status(clock_at_ms(now_ms));
    status.port = 51000;
    status.video_codec = "h264";
    status.video_width = 360;
    status.video_height = 800;
    status.first_frame_ms = 42;
    // The largest 64-bit count must come out digit for digit. Passing it through a double would
    // round it to 18446744073709551616, one too many.
    status.bytes_read = std::numeric_limits<std::uint64_t>::max();
    status.requested_quality = StreamConfig{1920, 60, 256};
    const auto value = write_stream_status(status);
    EXPECT_EQ(json::to_compact_text(value["requestedQuality"]),
              R"({"bitRateMbps":256,"maxFps":60,"maxSize":1920})");
    EXPECT_EQ(json::to_compact_text(value["port"]), "51000");
    EXPECT_EQ(json::to_compact_text(value["videoCodec"]), "\"h264\"");
    EXPECT_EQ(json::to_compact_text(value["bytesRead"]), "18446744073709551615");
    EXPECT_EQ(json::to_compact_text(value["firstFrameMs"]), "42");
}

TEST(StreamRecords, EventsAreCompactTextInDeclaredOrder) {
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    // Values are filled in by position, so reordering the fields of an event changes both its text
    // and the meaning of these rows. The stats row repeats the 64-bit limit, and the second error
    // row checks that quotes are escaped.
    const struct {
        ScreenStreamEvent event;
        const char* text;
    } cases[] = {
        {StreamStarting{"3.3.4", 51000},
         R"({"event":"starting","data":{"version":"3.3.4","port":51000}})"},
        {StreamStarted{"3.3.4", 51000, true},
         R"({"event":"started","data":{"version":"3.3.4","port":51000,"control":true}})"},
        {StreamVideoCodec{"h264", 360, 800},
         R"({"event":"videoCodec","data":{"codec":"h264","width":360,"height":800}})"},
        {StreamFirstFrame{1012, 87},
         R"({"event":"firstFrame","data":{"bytesRead":1012,"elapsedMs":87}})"},
        {StreamStats{max, 3, 2, 1},
         R"({"event":"stats","data":{"bytesRead":18446744073709551615,"frames":3,"bytesPerSecond":2,"droppedFrames":1}})"},
        {StreamError{"x"}, R"({"event":"error","data":{"error":"x"}})"},
        {StreamError{"say \"no\""}, R"({"event":"error","data":{"error":"say \"no\""}})"},
        {StreamStopped{12, 0}, R"({"event":"stopped","data":{"bytesRead":12,"frames":0}})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stream_event_text(c.event), c.text);
}

TEST(StreamRecords, EmitSendsOneJsonMessageAndIgnoresAClosedChannel) {
    test::RecordingChannel channel;
    emit_stream_event(channel, StreamError{"x"});
    ASSERT_EQ(channel.events().size(), 1u);
    EXPECT_EQ(channel.events()[0]["data"]["error"], "x");

    // After the close the send is still attempted, raising attempts to 2, but the message is not
    // recorded and no exception reaches the caller. A stream can therefore go on shutting down
    // after its listener has gone.
    channel.close();
    EXPECT_NO_THROW(emit_stream_event(channel, StreamStopped{1, 2}));
    EXPECT_EQ(channel.attempts(), 2u);  // tried once, not again
    EXPECT_EQ(channel.messages().size(), 1u);
}

}  // namespace
}  // namespace corvane::scrcpy
