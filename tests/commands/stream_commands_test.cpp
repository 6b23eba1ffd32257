// The stream and screen-control commands through the dispatcher, on the simulated device.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "adb/input_coordinator.hpp"
#include "commands/device_fixture.hpp"
#include "json/value.hpp"
#include "scrcpy/stream_session.hpp"
#include "support/fake_adb/simulated_device.hpp"

namespace corvane::commands {
namespace {

using namespace std::chrono_literals;
using testing::DeviceFixture;

// Folds a value and a rejection into one string, so a single comparison covers both outcomes and a
// failure prints the actual reply.
std::string compact(const common::Result<json::Value>& answer) {
    return answer ? json::to_compact_text(*answer) : "rejected: " + answer.error();
}

// Builds touch arguments with any of the four numbers left out. A discarded value means "omit the
// key", which differs from null, since null would still put the key into the object.
json::Value touch(const char* action, json::Value x, json::Value y, json::Value width,
                  json::Value height) {
    json::Value args = {{"eventType", "touch"}, {"action", action}};
    if (!x.is_discarded())
        args["x"] = x;
    if (!y.is_discarded())
        args["y"] = y;
    if (!width.is_discarded())
        args["width"] = width;
    if (!height.is_discarded())
        args["height"] = height;
    return args;
}

// The discarded state is not a JSON value that arguments can hold, so it cannot be mistaken for a
// real one.
const json::Value absent = json::Value(json::Value::value_t::discarded);

TEST(ScreenControlEvent, AnswersEachEventByTheRules) {
    DeviceFixture fixture;
    // These events are all answered with a value, even when ok is false; none is a rejection.
    // Missing fields are reported first, without the native flag. A complete down gets as far as
    // the control socket and fails there for lack of a stream, while a dry run answers ok without
    // needing one. A dry run still checks the keycode, so "nope" fails in it too.
    const struct {
        const char* name;
        json::Value args;
        bool dry_run;
        std::string reply;
    } cases[] = {
        {"a key without keycode",
         {{"eventType", "key"}},
         false,
         R"({"error":"Missing keycode","ok":false})"},
        {"a key with keycode null",
         {{"eventType", "key"}, {"keycode", nullptr}},
         false,
         R"({"error":"Missing keycode","ok":false})"},
        {"a touch without action",
         {{"eventType", "touch"}},
         false,
         R"({"error":"Missing touch action","ok":false})"},
        {"a touch tap",
         {{"eventType", "touch"}, {"action", "tap"}},
         false,
         R"({"error":"Unknown touch action: tap","ok":false})"},
        {"a down without width", touch("down", 540, 1200, absent, 2400), false,
         R"({"error":"Missing touch position or screen size","ok":false})"},
        {"Touch",
         {{"eventType", "Touch"}},
         false,
         R"({"error":"Unknown screen control event type: Touch","native":true,"ok":false})"},
        {"the empty type",
         {{"eventType", ""}},
         false,
         R"({"error":"Unknown screen control event type: ","native":true,"ok":false})"},
        {"a down without a stream", touch("down", 540, 1200, 1080, 2400), false,
         R"({"error":"scrcpy control socket is not connected","native":true,"ok":false})"},
        {"a down in a dry run", touch("down", 540, 1200, 1080, 2400), true,
         R"({"action":"down","dry_run":true,"native":true,"ok":true,"x":540,"y":1200})"},
        {"an unknown key in a dry run",
         {{"eventType", "key"}, {"keycode", "nope"}},
         true,
         R"({"error":"Unsupported keycode for scrcpy control: nope","native":true,"ok":false})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One fixture serves all the cases, so each must set the flag itself or it would inherit
        // the previous case's value.
        fixture.set("dry_run", c.dry_run);
        EXPECT_EQ(compact(fixture.call("screen_control_event", c.args)), c.reply);
    }
    const std::string prefix = "rejected: invalid args `";
    // Numbers that do not fit their type reject the call before any event rule applies. 65536 is
    // one more than 16 unsigned bits hold, and 2147483648 one more than a signed 32-bit integer; a
    // negative or fractional width is refused as well.
    for (const auto& [args, key] : std::vector<std::pair<json::Value, std::string>>{
             {touch("down", 1, 2, 65536, 4), "width"},
             {touch("down", 1, 2, -1, 4), "width"},
             {touch("down", 1, 2, 1.5, 4), "width"},
             {touch("down", 2147483648ll, 2, 3, 4), "x"}}) {
        const auto reply = compact(fixture.call("screen_control_event", args));
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The wording after the colon is left open.
        EXPECT_EQ(reply.rfind(prefix + key + "` for command `screen_control_event`: ", 0), 0u)
            << reply;
    }
    EXPECT_TRUE(fixture.adb.calls().empty());
}

TEST(ScreenControlEvent, ReachesTheDeviceThroughTheRunningStream) {
    DeviceFixture fixture;
    fixture.stream_device();
    fixture.set("adb_device", "SIM123");
    // The channel has to be registered under 3 before the start, since the onEvent argument refers
    // to it by that number.
    const auto channel = fixture.channels->add(3);
    const auto started = fixture.call("start_screen_stream", {{"onEvent", {{"$channel", 3}}}});
    ASSERT_TRUE(started) << started.error();
    // The start replies before any video has arrived, so this state is expected here and is not
    // yet "streaming".
    EXPECT_EQ((*started)["state"], "waiting_video_metadata");
    // Waiting for the first frame keeps the control events and the "streaming" check below from
    // racing the stream's start-up.
    EXPECT_TRUE(channel->wait_for_event("firstFrame"));

    EXPECT_EQ(compact(fixture.call("screen_control_event",
                                   {{"eventType", "key"}, {"keycode", "KEYCODE_BACK"}})),
              R"({"keycode":"KEYCODE_BACK","native":true,"ok":true})");
    // A complete touch without a stream is answered with a socket error; here it succeeds, and no
    // dry_run key appears because it was really sent.
    EXPECT_EQ(compact(fixture.call("screen_control_event", touch("up", 540, 1200, 1080, 2400))),
              R"({"action":"up","native":true,"ok":true,"x":540,"y":1200})");
    // Looks only for the state, as the status carries further fields that this test does not pin.
    EXPECT_EQ(compact(fixture.call("get_screen_stream_status")).find(R"("state":"streaming")") !=
                  std::string::npos,
              true);
    EXPECT_EQ(compact(fixture.call("stop_screen_stream")).find(R"("state":"stopped")") !=
                  std::string::npos,
              true);
}

TEST(StreamCommands, StartStopStatusAndAcknowledge) {
    DeviceFixture fixture;
    // The status can be asked for before any stream was started, and it already has the full shape
    // of a stopped one.
    const auto before = fixture.call("get_screen_stream_status");
    ASSERT_TRUE(before);
    EXPECT_EQ((*before)["state"], "stopped");
    EXPECT_EQ((*before)["version"], "3.3.4");
    EXPECT_TRUE((*before)["ok"].get<bool>());
    EXPECT_TRUE((*before)["stoppedAtMs"].is_number_unsigned());

    // A missing channel and a value that is no channel are told apart in the message, and both are
    // rejected before a stream is started.
    EXPECT_EQ(compact(fixture.call("start_screen_stream")),
              "rejected: invalid args `onEvent` for command `start_screen_stream`: command "
              "start_screen_stream missing required key onEvent");
    EXPECT_EQ(compact(fixture.call("start_screen_stream", {{"onEvent", 5}})),
              "rejected: invalid args `onEvent` for command `start_screen_stream`: expected a "
              "message channel");
    // Acknowledging a stream that does not exist is quietly accepted; only an id of the wrong
    // range, such as -1, is rejected.
    EXPECT_EQ(compact(fixture.call("acknowledge_screen_video", {{"streamId", 7}, {"sequence", 9}})),
              "null");
    EXPECT_EQ(
        compact(fixture.call("acknowledge_screen_video", {{"streamId", -1}, {"sequence", 9}}))
            .rfind("rejected: invalid args `streamId` for command `acknowledge_screen_video`: ", 0),
        0u);
    // Stopping with nothing running is not an error and reports the same state as before.
    const auto stopped = fixture.call("stop_screen_stream");
    ASSERT_TRUE(stopped);
    EXPECT_EQ((*stopped)["state"], "stopped");
}

TEST(StreamCommands, AFailedStartRepliesWithTheErrorStatus) {
    DeviceFixture fixture;
    fixture.stream_device();
    // Taken away after the stream was set up, so the start fails at its first step on the device,
    // the push of the server file.
    fixture.adb.device().set_present(false);
    fixture.channels->add(4);
    const auto started = fixture.call("start_screen_stream", {{"onEvent", {{"$channel", 4}}}});
    // The failure arrives as a normal reply: the call itself succeeds, and the error state and
    // text are in the status object.
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ((*started)["state"], "error");
    EXPECT_FALSE((*started)["ok"].get<bool>());
    EXPECT_EQ((*started)["error"],
              "adb push scrcpy-server failed (status=1): error: no devices/emulators found");
}

TEST(StreamCommands, TheQualitySettingsCountFromTheNextStart) {
    DeviceFixture fixture;
    fixture.stream_device();
    fixture.channels->add(5);
    fixture.channels->add(6);
    ASSERT_TRUE(fixture.call("start_screen_stream", {{"onEvent", {{"$channel", 5}}}}));
    // Changed while the first stream is still in place; the second start follows with no stop in
    // between.
    fixture.set("stream_max_fps", 30);
    ASSERT_TRUE(fixture.call("start_screen_stream", {{"onEvent", {{"$channel", 6}}}}));
    std::vector<std::string> fps;
    // Collects the frame-rate argument of each server launch in order. Exactly two entries are
    // expected: 0 from before the change and 30 from after it.
    for (const auto& call : fixture.adb.device().calls()) {
        if (call.action != "stream_server")
            continue;
        for (const auto& arg : call.argv) {
            if (arg.rfind("max_fps=", 0) == 0)
                fps.push_back(arg);
        }
    }
    EXPECT_EQ(fps, (std::vector<std::string>{"max_fps=0", "max_fps=30"}));
}

}  // namespace
}  // namespace corvane::commands
