#pragma once
// Test clips of real H.264, as a screen-stream server would send them: frames drawn here (so they
// differ clearly from one another), encoded by ffmpeg's libx264 (baseline, no B-frames, a key
// frame every `gop` frames), split into the codec configuration (SPS and PPS) and one access unit
// per frame.
//
// In detail: Real H.264 clips of drawn frames made by ffmpeg's libx264, split into the
// configuration and one access unit per frame, as the stream server sends them (h264_clip_tool
// writes one for the page tests); recording_channel.hpp: a page's message channel that keeps its
// messages, closes on request and acknowledges video at once, never or when asked.

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace corvane::test {

// A BGR frame: gradients, a block that moves with the index, and the index as stripes.
cv::Mat draw_clip_frame(int index, int width, int height);

struct H264Frame {
    std::vector<std::uint8_t> data;  // Annex B, start codes included
    bool key = false;
    std::uint64_t pts_us = 0;
};

struct H264Clip {
    int width = 0;
    int height = 0;
    int fps = 0;
    std::vector<std::uint8_t> config;  // SPS and PPS, Annex B
    std::vector<H264Frame> frames;

    // The codec header ("h264", width, height), the configuration packet, then one packet a
    // frame (key flag and pts from the frame).
    std::string server_bytes() const;
};

// How the encoder writes the clip: libx264's profile ("baseline", "main", "high"), whether each
// later key frame carries the parameter sets again in front of it, as many devices send, and the
// level the parameter sets name ("3.0"; empty: the encoder's choice, which follows the frame rate).
struct H264ClipOptions {
    std::string profile = "baseline";
    bool repeat_parameter_sets = false;
    std::string level;
};

// Throws std::runtime_error when ffmpeg fails or its output does not split as expected.
H264Clip make_h264_clip(int frame_count, int width, int height, int fps, int gop,
                        const H264ClipOptions& options = {});

// Packet bytes as the server writes them: the 12-byte header, then the payload.
std::string server_packet(bool config, bool key, std::uint64_t pts,
                          const std::vector<std::uint8_t>& payload);
// The 12-byte codec header.
std::string server_codec_header(std::uint32_t codec_id, std::uint32_t width, std::uint32_t height);

}  // namespace corvane::test
