#pragma once
// The stream tests' world: the simulated device with a stream server and a 360 × 800 clip, a
// stream state over the system clock with shortened limits and a jar of its own, and the page's
// recording channels.

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "scrcpy/stream_session.hpp"
#include "scrcpy/stream_state.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/fake_adb/simulated_device.hpp"
#include "support/h264_clip/h264_clip.hpp"
#include "support/recording_channel.hpp"
#include "support/temp_dir.hpp"

namespace corvane::scrcpy::testing {

inline const test::H264Clip& stream_clip() {
    static const test::H264Clip made = test::make_h264_clip(30, 360, 800, 30, 30);
    return made;
}

inline StreamTimings short_timings() {
    StreamTimings timings;
    timings.adb_step = std::chrono::seconds(5);
    timings.handshake = std::chrono::milliseconds(1200);
    timings.control_connect = std::chrono::milliseconds(800);
    return timings;
}

class StreamWorld {
public:
    // `keys` of the device's stream section; the clip is its video unless `keys` names one.
    explicit StreamWorld(nlohmann::json keys = nlohmann::json::object(),
                         StreamTimings timings = short_timings())
        : state(std::make_shared<ScreenStreamState>(common::system_clock(), timings)) {
        jar = dir.write("scrcpy-server-v3.3.4", "jar");
        state->jar_sources.variable = jar.string();
        if (!keys.contains("video")) {
            scenario.write_file("clip.bin", stream_clip().server_bytes());
            keys["video"] = "clip.bin";
        }
        scenario.device().stream(std::move(keys));
    }
    ~StreamWorld() { stop_stream(*state); }

    std::shared_ptr<test::RecordingChannel> channel(
        test::RecordingChannel::Acknowledge acknowledge =
            test::RecordingChannel::Acknowledge::at_once) {
        return std::make_shared<test::RecordingChannel>(state, acknowledge);
    }

    StreamStatus start(const std::shared_ptr<test::RecordingChannel>& on,
                       const std::string& serial = "SIM123", StreamConfig config = {}) {
        return start_stream(state, serial, on, config);
    }

    // The device actions of the journal, in call order.
    std::vector<std::string> device_actions() {
        std::vector<std::string> actions;
        for (const auto& call : scenario.device().calls())
            actions.push_back(call.action);
        return actions;
    }

    test::FakeAdbScenario scenario;
    test::TempDir dir;
    std::filesystem::path jar;
    std::shared_ptr<ScreenStreamState> state;
};

}  // namespace corvane::scrcpy::testing
