#pragma once
// The simulated device's "stream": the screen-stream server the device runs when the client
// starts it through app_process (see README.md and ../fake_stream_server/).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fake_adb {

struct StreamLogLine {
    bool to_stderr = false;
    std::string bytes;  // written as they are
};

struct StreamScenario {
    std::filesystem::path server;  // the fake_stream_server program
    std::vector<StreamLogLine> log;
    long long start_delay_ms = 0;
    long long close_first = 0;
    int dummy_byte = 0;
    std::optional<std::filesystem::path> video;  // codec header and packets, as the server sends
    bool pace_pts = false;                       // else "burst"
    long long loop = 1;
    bool close_after = false;     // else "hold"
    bool close_listener = false;  // control "close_listener", else "accept"
    std::string device_messages;  // written to the control socket once it is accepted
};

StreamScenario parse_stream(const nlohmann::json& value, const std::filesystem::path& dir);

}  // namespace fake_adb
