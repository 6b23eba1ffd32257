/*
 * Checks the bookkeeping that decides which video packets go to the page and how they are framed.
 * A parsed header and its payload go through decide_video_packet, which returns the framed
 * messages to send, possibly none. Framing assigns the next sequence number and adds the message
 * to the in-flight window; release_flow_window takes acknowledged messages out again. A VideoFlow
 * carries the sequence, the window and the drop count from step to step, so the order of packets
 * and acknowledgements decides the outcome.
 */
#include "scrcpy/video_flow.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "common/text.hpp"

namespace corvane::scrcpy {
namespace {

// The message must hold at least the 32 header bytes, as the span's length is not checked against
// it.
std::string header_hex(const std::vector<std::uint8_t>& message) {
    return common::hex_lower(std::span<const std::uint8_t>(message.data(), 32));
}

// The header's numbers are big-endian. Byte 4 holds the flags (2 for a key frame, 1 for a
// configuration), bytes 8 to 15 the pts (33333 is 0x8235), 16 to 23 the sequence, 24 to 27 the
// stream id and 28 to 31 the payload length (100 is 0x64).
TEST(VideoFlow, FramesAMessageAndRecordsItInTheWindow) {
    VideoFlow flow;
    flow.stream_id = 7;
    flow.last_sequence = 1;
    const std::vector<std::uint8_t> payload(100, 0xab);
    const auto message = frame_video_message(flow, payload, 33333, true, false);
    EXPECT_EQ(header_hex(message),
              "515856310200000000000000000082350000000000000002000000070000"
              "0064");
    EXPECT_EQ(std::vector<std::uint8_t>(message.begin() + 32, message.end()), payload);
    EXPECT_EQ(flow.last_sequence, 2u);
    ASSERT_EQ(flow.in_flight.size(), 1u);
    // The window counts whole messages: 32 header bytes and 100 of payload.
    EXPECT_EQ(flow.in_flight.front(), std::make_pair(std::uint64_t{2}, std::uint64_t{132}));
    EXPECT_EQ(flow.in_flight_bytes, 132u);

    const auto config = frame_video_message(flow, payload, 33333, false, true);
    EXPECT_EQ(config[4], 0x01);
    EXPECT_EQ(header_hex(config).substr(16, 16), "0000000000000000");  // pts 0
}

// Both headers are 12 bytes, big-endian. The codec header is id, width (0x0168 is 360) and height
// (0x0320 is 800). In a packet header the top bit marks a configuration, the next one a key frame,
// the rest of the first eight bytes is the pts and the last four are the size.
TEST(VideoFlow, ParsesTheServerHeaders) {
    const std::array<std::uint8_t, 12> codec = {0x68, 0x32, 0x36, 0x34, 0, 0,
                                                1,    0x68, 0,    0,    3, 0x20};
    const auto parsed = parse_codec_header(codec);
    EXPECT_EQ(codec_name(parsed.codec_id), "h264");
    EXPECT_EQ(parsed.width, 360u);
    EXPECT_EQ(parsed.height, 800u);

    const std::array<std::uint8_t, 12> packet = {0x40, 0, 0, 0, 0, 0, 0x82, 0x35, 0, 0, 0x03, 0xe8};
    const auto header = parse_packet_header(packet);
    EXPECT_FALSE(header.config);
    EXPECT_TRUE(header.key);
    EXPECT_EQ(header.pts, 33333u);
    EXPECT_EQ(header.size, 1000u);

    const std::array<std::uint8_t, 12> config = {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5};
    EXPECT_TRUE(parse_packet_header(config).config);
    EXPECT_FALSE(parse_packet_header(config).key);

    // Valid sizes run from 1 byte to 32 MiB, both included.
    EXPECT_FALSE(valid_packet_size(0));
    EXPECT_TRUE(valid_packet_size(1));
    EXPECT_TRUE(valid_packet_size(33554432));
    EXPECT_FALSE(valid_packet_size(33554433));
}

struct Packet {
    char kind;  // 'c' configuration, 'k' key frame, 'd' delta frame
    std::uint32_t size = 1000;
};
struct Ack {
    std::uint64_t sequence;
};
using Step = std::variant<Packet, Ack>;

std::vector<Step> repeated(std::vector<Step> steps, int count, Step step) {
    for (int i = 0; i < count; ++i)
        steps.push_back(step);
    return steps;
}

// A case plays packets and acknowledgements through one flow and compares the sequence and flags
// of what came out, and the drops. A configuration sends nothing by itself; it goes out right
// before the next key frame that is sent.
TEST(VideoFlow, DecidesWhatEachPacketSends) {
    using Sent = std::pair<std::uint64_t, std::uint8_t>;  // sequence, flags
    // Sixteen messages fill the window: the configuration as 1 and key frames as 2 to 16.
    std::vector<Sent> sixteen = {{1, 1}, {2, 2}};
    for (std::uint64_t s = 3; s <= 16; ++s)
        sixteen.emplace_back(s, 2);
    auto after_ack = sixteen;
    after_ack.emplace_back(17, 1);
    after_ack.emplace_back(18, 2);
    // One key frame and twenty more make 21. Fifteen fit beside the configuration, so six are
    // dropped.
    const auto full = repeated({Packet{'c'}, Packet{'k'}}, 20, Packet{'k'});

    // The last two cases show the byte limit. A payload of 33554400 and its 32-byte header make 32
    // MiB, so two such messages fill 64 MiB exactly; with one byte more in both, the second no
    // longer fits. No configuration is stored there, so the key frame goes out alone.
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::vector<Sent> sent;
        std::uint64_t dropped;
    } cases[] = {
        {"config then key", {Packet{'c'}, Packet{'k'}}, {{1, 1}, {2, 2}}, 0},
        {"a delta before the first key",
         {Packet{'c'}, Packet{'d'}, Packet{'k'}},
         {{1, 1}, {2, 2}},
         1},
        {"a full window without acks", full, sixteen, 6},
        {"an ack of the last reopens at the next key",
         [&] {
             // Acknowledging 16 empties the window, yet the delta is still dropped, the seventh,
             // because frames before it were lost. The key frame then reopens the stream with the
             // configuration ahead of it, as 17 and 18.
             auto steps = full;
             steps.push_back(Ack{16});
             steps.push_back(Packet{'d'});
             steps.push_back(Packet{'k'});
             return steps;
         }(),
         after_ack, 7},
        {"a mid-stream config waits for the next key",
         {Packet{'c'}, Packet{'k'}, Ack{2}, Packet{'c'}, Packet{'d'}, Packet{'d'}, Packet{'k'}},
         {{1, 1}, {2, 2}, {3, 1}, {4, 2}},
         2},
        {"two keys that fill 64 MiB exactly",
         {Packet{'k', 33554400}, Packet{'k', 33554400}},
         {{1, 2}, {2, 2}},
         0},
        {"two keys one byte over", {Packet{'k', 33554401}, Packet{'k', 33554401}}, {{1, 2}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VideoFlow flow;
        flow.stream_id = 9;
        std::vector<Sent> sent;
        for (const auto& step : c.steps) {
            if (const auto* ack = std::get_if<Ack>(&step)) {
                // The id has to match flow.stream_id, or the acknowledgement would release
                // nothing.
                release_flow_window(flow, 9, ack->sequence);
                continue;
            }
            const auto& packet = std::get<Packet>(step);
            PacketHeader header;
            header.config = packet.kind == 'c';
            header.key = packet.kind == 'k';
            header.pts = 1000;
            header.size = packet.size;
            PacketBuffer buffer(packet.size);
            std::fill(buffer.payload().begin(), buffer.payload().end(), 0x5a);
            for (const auto& message : decide_video_packet(flow, header, std::move(buffer))) {
                std::uint64_t sequence = 0;
                for (int i = 16; i < 24; ++i)
                    sequence = (sequence << 8) | message[static_cast<std::size_t>(i)];
                sent.emplace_back(sequence, message[4]);
            }
        }
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(flow.dropped_frames, c.dropped);
    }
}

TEST(VideoFlow, TheResentConfigIsTheStoredOne) {
    VideoFlow flow;
    PacketHeader config;
    config.config = true;
    config.size = 3;
    const std::vector<std::uint8_t> sps = {0x67, 0x42, 0xc0};
    PacketBuffer config_packet(3);
    std::copy(sps.begin(), sps.end(), config_packet.payload().begin());
    // The configuration is stored and waits for a key frame, so nothing is sent yet.
    EXPECT_TRUE(decide_video_packet(flow, config, std::move(config_packet)).empty());
    PacketHeader key;
    key.key = true;
    key.pts = 5;
    key.size = 1;
    PacketBuffer key_packet(1);
    key_packet.payload()[0] = 0x65;
    const auto messages = decide_video_packet(flow, key, std::move(key_packet));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(std::vector<std::uint8_t>(messages[0].begin() + 32, messages[0].end()), sps);
    // The configuration took sequence 1, so the key frame is 2; the stream id was left at its
    // default, 0.
    EXPECT_EQ(header_hex(messages[1]),
              "5158563102000000"
              "0000000000000005"
              "0000000000000002"
              "00000000"
              "00000001");
    EXPECT_EQ(messages[1][32], 0x65);
}

TEST(VideoFlow, ReleasesOnlyWhatTheAcknowledgementNames) {
    // Nine messages of 10 + 32 = 42 bytes, numbered 1 to 9. Built anew for each case because a
    // release changes the window.
    const auto window = [] {
        VideoFlow flow;
        flow.stream_id = 3;
        for (int i = 0; i < 9; ++i)
            frame_video_message(flow, std::vector<std::uint8_t>(10), 0, true, false);
        return flow;
    };
    // Acknowledgements are cumulative: 5 releases 1 to 5 and leaves 6 to 9, four messages or 168
    // bytes. One for another stream, for 10, which was not sent, or for 0 changes nothing.
    const struct {
        const char* name;
        std::uint32_t stream;
        std::uint64_t sequence;
        std::size_t left;
    } cases[] = {
        {"another stream", 4, 5, 9}, {"a sequence never sent", 3, 10, 9}, {"sequence 0", 3, 0, 9},
        {"ack 5", 3, 5, 4},          {"ack of the last", 3, 9, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto flow = window();
        release_flow_window(flow, c.stream, c.sequence);
        EXPECT_EQ(flow.in_flight.size(), c.left);
        EXPECT_EQ(flow.in_flight_bytes, c.left * 42);
        if (c.left > 0 && c.left < 9) {
            EXPECT_EQ(flow.in_flight.front().first, 6u);
        }
    }
    // Sequence 2 is below last_sequence but the window is already empty, so the byte count must
    // stay at 0 and not wrap around.
    VideoFlow empty;
    empty.stream_id = 3;
    empty.last_sequence = 4;
    release_flow_window(empty, 3, 2);
    EXPECT_TRUE(empty.in_flight.empty());
    EXPECT_EQ(empty.in_flight_bytes, 0u);
}

// The arguments are the current count, the earlier count and the seconds between them. A count
// that went back or a time of zero gives 0, and a rate too large for 64 bits is held at the
// maximum.
TEST(VideoFlow, BytesPerSecondRoundsAndSaturates) {
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(bytes_per_second(1512, 12, 1.0), 1500u);
    EXPECT_EQ(bytes_per_second(1, 0, 2.0), 1u);  // 0.5 rounds away from zero
    EXPECT_EQ(bytes_per_second(10, 11, 1.0), 0u);
    EXPECT_EQ(bytes_per_second(10, 0, 0.0), 0u);
    EXPECT_EQ(bytes_per_second(max, 0, 0.5), max);
    EXPECT_EQ(bytes_per_second(max, 0, 1e-300), max);
}

TEST(VideoFlow, NamesTheCodecs) {
    EXPECT_EQ(codec_name(0x68323634), "h264");
    EXPECT_EQ(codec_name(0x68323635), "h265");
    // The three-letter name is padded with a leading zero byte.
    EXPECT_EQ(codec_name(0x00617631), "av1");
    EXPECT_EQ(codec_name(0x12345678), "unknown");
}

}  // namespace
}  // namespace corvane::scrcpy
