#pragma once
// The video stream's formats and its delivery window toward the page, with no socket or lock:
// the server's codec and packet headers, the framed message the page receives, and what a packet
// makes of the window (sent, held back for a key frame, dropped).
//
// A framed message: "QXV1", flags (bit 0 configuration, bit 1 key frame), three zero bytes, the
// presentation time (8 bytes), the sequence (8), the stream id (4), the payload length (4), then
// the payload; integers big-endian.

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace corvane::scrcpy {

inline constexpr std::size_t codec_header_size = 12;
inline constexpr std::size_t packet_header_size = 12;
inline constexpr std::size_t video_message_header_size = 32;
// The largest payload a packet may announce.
inline constexpr std::uint32_t max_packet_size = 0x2000000;
// What may wait for the page's acknowledgement.
inline constexpr std::size_t max_in_flight_messages = 16;
inline constexpr std::uint64_t max_in_flight_bytes = 64ull * 1024 * 1024;

struct CodecHeader {
    std::uint32_t codec_id = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
CodecHeader parse_codec_header(std::span<const std::uint8_t, codec_header_size> bytes);

// "h264", "h265", "av1", else "unknown".
std::string_view codec_name(std::uint32_t codec_id);

struct PacketHeader {
    bool config = false;    // bit 63
    bool key = false;       // bit 62
    std::uint64_t pts = 0;  // bits 0 to 61, microseconds
    std::uint32_t size = 0;
};
PacketHeader parse_packet_header(std::span<const std::uint8_t, packet_header_size> bytes);
// The size a packet may carry: 1 to max_packet_size.
bool valid_packet_size(std::uint32_t size);

struct VideoFlow {
    std::deque<std::pair<std::uint64_t, std::uint64_t>> in_flight;  // (sequence, framed size)
    std::optional<std::vector<std::uint8_t>> stored_config;
    std::uint64_t last_sequence = 0;
    std::uint64_t in_flight_bytes = 0;
    std::uint64_t dropped_frames = 0;
    std::uint32_t stream_id = 0;
    bool awaiting_key_frame = false;
};

// Takes the next sequence, writes the 32-byte header for a payload of `payload_size` bytes to
// `out` and records the message in the window.
void frame_video_header(VideoFlow& flow, std::uint8_t* out, std::size_t payload_size,
                        std::uint64_t pts, bool key, bool config);
// The same with the payload copied behind the header: a new message.
std::vector<std::uint8_t> frame_video_message(VideoFlow& flow,
                                              std::span<const std::uint8_t> payload,
                                              std::uint64_t pts, bool key, bool config);

// A packet as the video thread reads it: room for the message header, then the payload, so a
// forwarded frame becomes its message in place and the payload is never copied.
struct PacketBuffer {
    std::vector<std::uint8_t> bytes;  // video_message_header_size + the payload's size

    explicit PacketBuffer(std::size_t payload_size)
        : bytes(video_message_header_size + payload_size) {}
    std::span<std::uint8_t> payload() {
        return std::span<std::uint8_t>(bytes).subspan(video_message_header_size);
    }
};

// What one packet from the server makes: a configuration packet is stored and sends nothing;
// a media packet sends its frame (after the stored configuration when a key frame is awaited),
// or is dropped (counted in dropped_frames) while a key frame is awaited or the window is full.
std::vector<std::vector<std::uint8_t>> decide_video_packet(VideoFlow& flow,
                                                           const PacketHeader& header,
                                                           PacketBuffer packet);

// The page's cumulative acknowledgement: releases every message up to `sequence` of this stream.
// Another stream id, a sequence never sent, or an empty window change nothing.
void release_flow_window(VideoFlow& flow, std::uint32_t stream_id, std::uint64_t sequence);

// The bytes read since `previous` per second of `elapsed_seconds`, rounded half away from zero
// and saturated; 0 when nothing was added (or the count went back) or no time passed.
std::uint64_t bytes_per_second(std::uint64_t bytes_read, std::uint64_t previous,
                               double elapsed_seconds);

}  // namespace corvane::scrcpy
