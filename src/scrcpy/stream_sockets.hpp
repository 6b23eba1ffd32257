#pragma once
// The two loopback sockets of a stream: connecting them through the adb forward (the video
// socket only counts once the server's dummy byte came), exact reads that watch the stop flag,
// and the control socket's time-outs and its duplicate for the reader.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/clock.hpp"
#include "common/result.hpp"
#include "process/unique_fd.hpp"
#include "scrcpy/stream_timings.hpp"

namespace corvane::scrcpy {

// Why an exact read stopped: the peer closed or the stop flag was set (end), the deadline passed
// (timeout), anything else the system said (other).
struct ReadError {
    enum class Kind { end, timeout, other };
    Kind kind = Kind::other;
    std::string text;
};

// Fills the whole buffer. Reads that time out are repeated; the stop flag is looked at before
// every read ("stream stopped"), a closed peer is "stream ended".
common::Result<void, ReadError> read_exact_until_stopped(int socket, std::span<std::uint8_t> buffer,
                                                         const std::atomic<bool>& stop);
// The same, failing with "read deadline reached" once the clock passes `deadline`.
common::Result<void, ReadError> read_exact_with_deadline(int socket, std::span<std::uint8_t> buffer,
                                                         const std::atomic<bool>& stop,
                                                         common::MonoTime deadline,
                                                         common::Clock& clock);

// Connects to 127.0.0.1:port, attempt after attempt until `limit` has passed since the first;
// TCP no-delay on. "Timed out connecting to scrcpy {label} socket on 127.0.0.1:{port}" with the
// last attempt's error in brackets.
common::Result<process::UniqueFd> connect_stream_socket(std::uint16_t port, common::Duration limit,
                                                        std::string_view label,
                                                        const StreamTimings& timings,
                                                        common::Clock& clock);

// The server's forward handshake: a connection counts once the dummy byte 0 arrived on it; one
// the tunnel closes first is tried again until the handshake time runs out. The socket keeps
// the read time-out. The failure names the last try's error in brackets: the system's connect
// error, a wrong byte, or the read's error.
common::Result<process::UniqueFd> connect_video_socket(std::uint16_t port,
                                                       const StreamTimings& timings,
                                                       common::Clock& clock);

// Makes a second descriptor of the socket (dup with close-on-exec), or the system's error.
using SocketDuplicator = std::function<common::Result<process::UniqueFd>(int socket)>;
common::Result<process::UniqueFd> duplicate_socket(int socket);

// The control socket's read and write time-outs, and its duplicate for the reader thread; none
// (with a WARN) when it cannot be made; writes work either way.
std::optional<process::UniqueFd> prepare_control_socket(
    int socket, const StreamTimings& timings, const SocketDuplicator& duplicate = duplicate_socket);

// Socket time-outs; failures ignored by every caller, so none is reported.
void set_read_timeout(int socket, common::Duration timeout);
void set_write_timeout(int socket, common::Duration timeout);

// The text of an errno value.
std::string system_error_text(int error);

}  // namespace corvane::scrcpy
