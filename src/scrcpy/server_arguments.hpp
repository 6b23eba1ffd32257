#pragma once
// The server's names on the device and its command line, with no process behind them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scrcpy/stream_records.hpp"

namespace corvane::scrcpy {

// Where the jar is pushed on the device.
inline constexpr std::string_view device_jar_path =
    "/data/local/tmp/scrcpy-server-morvel-v3.3.4.jar";

// The session id as the server and its socket name write it: eight lower-case hex digits.
std::string scid_text(std::uint32_t scid);

// "localabstract:scrcpy_{scid}": the device end of the forward.
std::string device_socket_name(std::uint32_t scid);

// The adb arguments (after "-s serial") that start the server: a shell session running
// app_process with the jar, the version and the stream's options.
std::vector<std::string> server_arguments(const StreamConfig& config, std::uint32_t scid);

}  // namespace corvane::scrcpy
