/*
 * Decodes the big-endian headers of the incoming video stream and decides, packet by packet, what
 * is sent on. Configuration packets are stored and go out in front of the next key frame that is
 * let through; other frames are framed, or dropped when the window of unreleased messages is full.
 * Framing adds each message to that window and release_flow_window takes it out again, so the byte
 * total always has to match the queue. Nothing here locks: calls on one VideoFlow must not
 * overlap.
 */
#include "scrcpy/video_flow.hpp"

#include <cmath>
#include <cstring>
#include <limits>

namespace corvane::scrcpy {

namespace {

std::uint64_t read_be(std::span<const std::uint8_t> bytes) {
    std::uint64_t value = 0;
    for (const auto byte : bytes)
        value = (value << 8) | byte;
    return value;
}

// Fills from the last byte backwards: 0x1234 at width 4 gives 00 00 12 34. Bits above the width
// are cut off.
void write_be(std::uint8_t* out, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        out[width - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The low 62 bits; the two above them are the config and key flags.
constexpr std::uint64_t pts_mask = (std::uint64_t{1} << 62) - 1;

}  // namespace

CodecHeader parse_codec_header(std::span<const std::uint8_t, codec_header_size> bytes) {
    return CodecHeader{static_cast<std::uint32_t>(read_be(bytes.subspan(0, 4))),
                       static_cast<std::uint32_t>(read_be(bytes.subspan(4, 4))),
                       static_cast<std::uint32_t>(read_be(bytes.subspan(8, 4)))};
}

std::string_view codec_name(std::uint32_t codec_id) {
    // Each id is the codec's name in ASCII, read big-endian: 68 32 36 34 spells h264, and av1 has
    // a zero byte in front.
    switch (codec_id) {
        case 0x68323634:
            return "h264";
        case 0x68323635:
            return "h265";
        case 0x00617631:
            return "av1";
        default:
            return "unknown";
    }
}

// A first word of 0x40000000000003E8 gives config false, key true and pts 1000. The size is taken
// as it comes; valid_packet_size is the separate range check.
PacketHeader parse_packet_header(std::span<const std::uint8_t, packet_header_size> bytes) {
    const std::uint64_t flags_and_pts = read_be(bytes.subspan(0, 8));
    PacketHeader header;
    header.config = (flags_and_pts >> 63) != 0;
    header.key = ((flags_and_pts >> 62) & 1) != 0;
    header.pts = flags_and_pts & pts_mask;
    header.size = static_cast<std::uint32_t>(read_be(bytes.subspan(8, 4)));
    return header;
}

bool valid_packet_size(std::uint32_t size) {
    return size >= 1 && size <= max_packet_size;
}

// Writes only the header, so `out` needs room for it. Each call uses up a sequence number and
// window space, so it must be made only for a message that will be sent.
void frame_video_header(VideoFlow& flow, std::uint8_t* out, std::size_t payload_size,
                        std::uint64_t pts, bool key, bool config) {
    flow.last_sequence += 1;
    std::memcpy(out, "QXV1", 4);
    out[4] = static_cast<std::uint8_t>((config ? 0x01 : 0) | (key ? 0x02 : 0));
    out[5] = out[6] = out[7] = 0;
    write_be(out + 8, config ? 0 : (pts & pts_mask), 8);
    write_be(out + 16, flow.last_sequence, 8);
    write_be(out + 24, flow.stream_id, 4);
    write_be(out + 28, payload_size, 4);
    const std::uint64_t framed = video_message_header_size + payload_size;
    // The framed size is kept with the sequence, so that a release subtracts exactly what was
    // added here.
    flow.in_flight.emplace_back(flow.last_sequence, framed);
    flow.in_flight_bytes += framed;
}

std::vector<std::uint8_t> frame_video_message(VideoFlow& flow,
                                              std::span<const std::uint8_t> payload,
                                              std::uint64_t pts, bool key, bool config) {
    // The header is written in place and the payload appended once: no pass that zeroes it first.
    std::vector<std::uint8_t> message;
    message.reserve(video_message_header_size + payload.size());
    message.resize(video_message_header_size);
    frame_video_header(flow, message.data(), payload.size(), pts, key, config);
    message.insert(message.end(), payload.begin(), payload.end());
    return message;
}

std::vector<std::vector<std::uint8_t>> decide_video_packet(VideoFlow& flow,
                                                           const PacketHeader& header,
                                                           PacketBuffer packet) {
    std::vector<std::vector<std::uint8_t>> messages;
    const auto payload = packet.payload();
    if (header.config) {
        // Copied, because the packet's buffer ends with this call. A newer configuration replaces
        // the older one, and frames then wait for a key frame that can follow it.
        flow.stored_config.emplace(payload.begin(), payload.end());
        flow.awaiting_key_frame = true;
        return messages;
    }
    if (!header.key && flow.awaiting_key_frame) {
        flow.dropped_frames += 1;
        return messages;
    }
    // Still waiting at this point means the packet is a key frame, as others were dropped above.
    const bool with_config = flow.awaiting_key_frame && flow.stored_config.has_value();
    // The packet's bytes already include the room for the header in front of the payload, so this
    // equals the framed size counted later.
    std::uint64_t new_bytes = packet.bytes.size();
    if (with_config)
        new_bytes += video_message_header_size + flow.stored_config->size();
    const std::size_t new_messages = with_config ? 2 : 1;
    // Configuration and key frame are admitted together or not at all: with one message slot left,
    // a pair is dropped. The check comes before any framing, so a drop leaves no gap in the
    // sequence numbers.
    if (flow.in_flight.size() + new_messages > max_in_flight_messages ||
        flow.in_flight_bytes + new_bytes > max_in_flight_bytes) {
        // Later frames may build on the dropped one, so nothing passes until a key frame, which
        // takes the stored configuration along again.
        flow.awaiting_key_frame = true;
        flow.dropped_frames += 1;
        return messages;
    }
    if (with_config)
        messages.push_back(frame_video_message(flow, *flow.stored_config, 0, false, true));
    // The configuration was framed first and has the lower sequence number. The header goes into
    // the packet's own buffer, which is then moved out without copying the payload.
    frame_video_header(flow, packet.bytes.data(), payload.size(), header.pts, header.key, false);
    messages.push_back(std::move(packet.bytes));
    flow.awaiting_key_frame = false;
    return messages;
}

// A release covers everything up to its sequence: with 5, 6 and 7 in flight, releasing 6 leaves 7.
// Another stream's id or a sequence not yet used changes nothing, nor does a repeat.
void release_flow_window(VideoFlow& flow, std::uint32_t stream_id, std::uint64_t sequence) {
    if (stream_id != flow.stream_id || flow.in_flight.empty() || sequence > flow.last_sequence)
        return;
    while (!flow.in_flight.empty() && flow.in_flight.front().first <= sequence) {
        flow.in_flight_bytes -= flow.in_flight.front().second;
        flow.in_flight.pop_front();
    }
}

std::uint64_t bytes_per_second(std::uint64_t bytes_read, std::uint64_t previous,
                               double elapsed_seconds) {
    // The first test keeps the unsigned subtraction from wrapping; the negated second one also
    // catches NaN. From 1000 to 3000 bytes in 0.5 s gives 4000.
    if (bytes_read <= previous || !(elapsed_seconds > 0))
        return 0;
    const double rate = std::round(static_cast<double>(bytes_read - previous) / elapsed_seconds);
    // 2^64 as a double: anything at or above it does not fit.
    if (!(rate < 18446744073709551616.0))
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(rate);
}

}  // namespace corvane::scrcpy
