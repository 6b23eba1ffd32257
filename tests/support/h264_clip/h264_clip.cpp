/*
 * Draws numbered frames, pipes them as raw pixels through ffmpeg and cuts the H.264 stream that
 * comes back into a configuration and one unit of data per frame. make_h264_clip drives this:
 * draw_clip_frame supplies the input, and split_nals finds the boundaries by which the output is
 * sorted. H264Clip::server_bytes then puts big-endian headers in front of each part. Drawing
 * depends on nothing but its arguments, so a caller can redraw any source frame later.
 */
#include "support/h264_clip/h264_clip.hpp"

#include <chrono>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "process/run_with_timeout.hpp"

namespace corvane::test {

namespace {

// Appends the low `width` bytes of value, highest first: 640 in 4 bytes becomes 00 00 02 80.
// Higher bytes are dropped.
void append_be(std::string& out, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

// Offsets into the stream, end exclusive, so a unit is valid only together with the string it was
// cut from.
struct Nal {
    std::size_t begin = 0;  // its start code
    std::size_t end = 0;
    int type = 0;
};

// The NAL units of an Annex B stream, each with its start code.
std::vector<Nal> split_nals(const std::string& bytes) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 3 <= bytes.size(); ++i) {
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
            // In a four-byte start code 00 00 00 01 the match begins at the second zero; stepping
            // back keeps the first zero out of the previous unit.
            starts.push_back(i > 0 && bytes[i - 1] == 0 ? i - 1 : i);
            i += 2;
        }
    }
    std::vector<Nal> nals;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        Nal nal;
        nal.begin = starts[k];
        nal.end = k + 1 < starts.size() ? starts[k + 1] : bytes.size();
        std::size_t header = nal.begin;
        // A start code ends in 1, so this stops there, and the byte after it is the NAL header.
        while (bytes[header] == 0)
            ++header;
        // The low five bits hold the type: 0x67 gives 7, 0x65 gives 5.
        nal.type = static_cast<unsigned char>(bytes[header + 1]) & 0x1f;
        nals.push_back(nal);
    }
    return nals;
}

}  // namespace

cv::Mat draw_clip_frame(int index, int width, int height) {
    cv::Mat frame(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y) {
        auto* row = frame.ptr<cv::Vec3b>(y);
        for (int x = 0; x < width; ++x) {
            // max() avoids dividing by zero when a side is one pixel long. Red steps by 37 a
            // frame, so neighbouring frames differ everywhere.
            row[x] = cv::Vec3b(static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1)),
                               static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1)),
                               static_cast<std::uint8_t>((index * 37) % 256));
        }
    }
    const int block = std::max(8, width / 6);
    // At 320x240 the block is 53 wide, so frame 10 puts it at x = 110 % 267 = 110 and y = 230 %
    // 187 = 43. max() keeps the divisor positive in frames no larger than the block.
    const int bx = (index * 11) % std::max(1, width - block);
    const int by = (index * 23) % std::max(1, height - block);
    cv::rectangle(frame, cv::Rect(bx, by, block, block), cv::Scalar(255, 255, 255), cv::FILLED);
    // The index in binary as stripes along the top: eight bits, white for one.
    const int stripe = std::max(2, width / 8);
    // The lowest bit is leftmost: index 5 shows white, black, white, then five black. Drawn after
    // the block, so the block cannot hide it; indexes 256 apart look alike.
    for (int bit = 0; bit < 8; ++bit) {
        const cv::Scalar colour =
            (index >> bit) & 1 ? cv::Scalar(255, 255, 255) : cv::Scalar(0, 0, 0);
        cv::rectangle(frame, cv::Rect(bit * stripe, 0, stripe, std::max(4, height / 20)), colour,
                      cv::FILLED);
    }
    return frame;
}

H264Clip make_h264_clip(int frame_count, int width, int height, int fps, int gop,
                        const H264ClipOptions& options) {
    std::string input;
    for (int i = 0; i < frame_count; ++i) {
        const cv::Mat frame = draw_clip_frame(i, width, height);
        // A newly allocated Mat has no gaps between rows, so this is the whole frame. ffmpeg finds
        // the frame borders from the size and pixel format alone.
        input.append(reinterpret_cast<const char*>(frame.data), frame.total() * frame.elemSize());
    }
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string g = std::to_string(gop);
    // Options before -i describe the raw input, later ones the output. The scale filter converts
    // to the same BT.709 colours that the stream is then labelled with. Without B-frames the
    // output order is the display order, on which the timestamps below rely.
    process::Command ffmpeg{"ffmpeg",
                            {"-hide_banner",
                             "-loglevel",
                             "error",
                             "-f",
                             "rawvideo",
                             "-pix_fmt",
                             "bgr24",
                             "-s",
                             size,
                             "-r",
                             std::to_string(fps),
                             "-i",
                             "-",
                             "-vf",
                             "scale=out_color_matrix=bt709:out_range=tv",
                             "-c:v",
                             "libx264",
                             "-profile:v",
                             options.profile,
                             "-pix_fmt",
                             "yuv420p",
                             "-colorspace",
                             "bt709",
                             "-color_primaries",
                             "bt709",
                             "-color_trc",
                             "bt709",
                             "-g",
                             g,
                             "-bf",
                             "0",
                             "-x264-params",
                             "keyint=" + g + ":scenecut=0"}};
    if (!options.level.empty())
        ffmpeg.args.insert(ffmpeg.args.end(), {"-level:v", options.level});
    // ffmpeg applies options to the file named after them, so the output "-" has to come last,
    // behind the optional level.
    ffmpeg.args.insert(ffmpeg.args.end(), {"-f", "h264", "-"});
    const auto run = process::run_with_timeout(ffmpeg, input, std::chrono::seconds(60));
    if (!run)
        throw std::runtime_error("ffmpeg did not run: " + run.error().text);
    if (run->exit_code != 0)
        throw std::runtime_error("ffmpeg failed: " + run->stderr);
    const std::string& bytes = run->stdout;

    H264Clip clip;
    clip.width = width;
    clip.height = height;
    clip.fps = fps;
    std::vector<std::uint8_t> pending;  // non-VCL units that lead the next frame (SEI)
    for (const auto& nal : split_nals(bytes)) {
        const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.data()) + nal.begin;
        const auto* end = reinterpret_cast<const std::uint8_t*>(bytes.data()) + nal.end;
        if (nal.type == 7 || nal.type == 8) {
            // The encoder repeats its headers before every key frame; the stream carries them
            // once, or also in front of each later key frame when asked.
            if (clip.frames.empty())
                clip.config.insert(clip.config.end(), begin, end);
            else if (options.repeat_parameter_sets)
                pending.insert(pending.end(), begin, end);
        } else if (nal.type == 1 || nal.type == 5) {
            // Types 1 and 5 are picture slices, 5 belonging to an IDR frame. Each slice closes a
            // frame, so this counts on one slice per picture; more would fail the count check
            // below.
            H264Frame frame;
            frame.data = std::move(pending);
            pending.clear();
            frame.data.insert(frame.data.end(), begin, end);
            frame.key = nal.type == 5;
            // The size before the push is this frame's index. Multiplying first keeps rounding
            // from adding up: frame 2 at 30 fps gets 66666. fps must not be zero.
            frame.pts_us = static_cast<std::uint64_t>(clip.frames.size()) * 1000000 /
                           static_cast<std::uint64_t>(fps);
            clip.frames.push_back(std::move(frame));
        } else {
            pending.insert(pending.end(), begin, end);
        }
    }
    if (clip.config.empty() || static_cast<int>(clip.frames.size()) != frame_count)
        throw std::runtime_error("ffmpeg's output did not split into configuration and " +
                                 std::to_string(frame_count) + " frames");
    return clip;
}

std::string server_codec_header(std::uint32_t codec_id, std::uint32_t width, std::uint32_t height) {
    std::string out;
    append_be(out, codec_id, 4);
    append_be(out, width, 4);
    append_be(out, height, 4);
    return out;
}

std::string server_packet(bool config, bool key, std::uint64_t pts,
                          const std::vector<std::uint8_t>& payload) {
    std::string out;
    // Bit 63 marks configuration, bit 62 a key frame, and pts must fit below them. A key frame at
    // 33333 gives 0x4000000000008235.
    const std::uint64_t flags =
        (config ? std::uint64_t{1} << 63 : 0) | (key ? std::uint64_t{1} << 62 : 0) | pts;
    append_be(out, flags, 8);
    append_be(out, payload.size(), 4);
    out.append(payload.begin(), payload.end());
    return out;
}

std::string H264Clip::server_bytes() const {
    std::string out = server_codec_header(0x68323634, static_cast<std::uint32_t>(width),
                                          static_cast<std::uint32_t>(height));
    out += server_packet(true, false, 0, config);
    for (const auto& frame : frames)
        out += server_packet(false, frame.key, frame.pts_us, frame.data);
    return out;
}

}  // namespace corvane::test
