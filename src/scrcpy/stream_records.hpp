#pragma once
// The records the live screen stream exchanges with the page: the requested quality, the status
// that the stream commands answer with (JSON values, keys ascending) and the events sent on the
// page's channel (compact text, keys in their declared order, fields under "data").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/clock.hpp"
#include "json/value.hpp"
#include "platform/shell_channels.hpp"

namespace corvane::scrcpy {

struct StreamConfig {
    std::uint32_t max_size = 0;  // longest edge in pixels; 0 for the device's own
    std::uint32_t max_fps = 0;   // 0 follows the display's cadence
    std::uint32_t bit_rate_mbps = 64;
};

struct StreamStatus {
    bool ok = true;
    bool running = false;
    std::string state = "stopped";
    std::string version;
    std::optional<std::uint16_t> port;
    bool control_connected = false;
    std::optional<std::string> video_codec;
    std::optional<std::uint32_t> video_width;
    std::optional<std::uint32_t> video_height;
    std::uint64_t bytes_read = 0;
    std::uint64_t frames = 0;
    std::uint64_t bytes_per_second = 0;
    std::optional<std::uint64_t> first_frame_ms;
    std::optional<std::uint64_t> started_at_ms;
    std::optional<std::uint64_t> stopped_at_ms;
    std::optional<std::string> error;
    std::optional<std::string> last_server_log;
    StreamConfig requested_quality;
    std::uint64_t dropped_frames = 0;
};

// Milliseconds since the Unix epoch; 0 for a clock before it.
std::uint64_t unix_ms(common::WallTime time);

// The status before any start: stopped, ok, stopped at the clock's now.
StreamStatus initial_stream_status(const common::Clock& clock);
// The answer of every operation that finds a stream lock broken.
StreamStatus stream_lock_failed_status(const common::Clock& clock);
inline constexpr std::string_view stream_lock_failed_text = "Screen stream state lock failed";

json::Value write_stream_config(const StreamConfig& config);
json::Value write_stream_status(const StreamStatus& status);
void ser_field_stream_config(json::Value& object, std::string_view key, const StreamConfig& config);

// ---- events on the page's channel
struct StreamStarting {
    std::string version;
    std::uint16_t port = 0;
};
struct StreamStarted {
    std::string version;
    std::uint16_t port = 0;
    bool control = true;
};
struct StreamVideoCodec {
    std::string codec;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
struct StreamFirstFrame {
    std::uint64_t bytes_read = 0;
    std::uint64_t elapsed_ms = 0;
};
struct StreamStats {
    std::uint64_t bytes_read = 0;
    std::uint64_t frames = 0;
    std::uint64_t bytes_per_second = 0;
    std::uint64_t dropped_frames = 0;
};
struct StreamError {
    std::string error;
};
struct StreamStopped {
    std::uint64_t bytes_read = 0;
    std::uint64_t frames = 0;
};

using ScreenStreamEvent = std::variant<StreamStarting, StreamStarted, StreamVideoCodec,
                                       StreamFirstFrame, StreamStats, StreamError, StreamStopped>;

// {"event":name,"data":{fields in declared order}}.
std::string stream_event_text(const ScreenStreamEvent& event);

// Sends the event as one JSON message; a channel that refuses it is ignored (the page is gone).
void emit_stream_event(platform::MessageChannel& channel, const ScreenStreamEvent& event);

}  // namespace corvane::scrcpy
