#pragma once
// Screenshots as a device writes them, made at test time: raw framebuffer dumps compressed with
// gzip (what "screencap | gzip -1" prints) and PNG files chunk by chunk, with the damage the
// capture code must recognise. fake_adb serves them as stdout_file; benchmarks use the same.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::test {

// A deterministic pattern: every byte depends on its position and the seed.
std::vector<std::uint8_t> pattern_pixels(std::uint32_t width, std::uint32_t height,
                                         std::size_t bytes_per_pixel, std::uint32_t seed = 1);

// Screen-like content: gradients, filled shapes and patches of noise (compresses like a real
// screen, not like a pattern or noise alone).
std::vector<std::uint8_t> drawn_screen_pixels(std::uint32_t width, std::uint32_t height,
                                              std::size_t bytes_per_pixel);

// ---- raw frames

struct RawFrameSpec {
    std::uint32_t width = 4;
    std::uint32_t height = 3;
    std::uint32_t format = 1;         // the Android pixel-format number written in the header
    std::size_t header_bytes = 12;    // 12 or 16 (the fourth word is written as zero)
    std::size_t bytes_per_pixel = 4;  // how many pixel bytes to write for the size
    std::optional<std::vector<std::uint8_t>> pixels{};  // default: pattern_pixels
    long extra_bytes = 0;          // bytes appended after the pixels (<0: pixel bytes left off)
    std::size_t leading_junk = 0;  // text bytes before the gzip member
    int level = 1;                 // gzip level
};

// The pixels a frame description writes (pattern_pixels unless given).
std::vector<std::uint8_t> raw_frame_pixels(const RawFrameSpec& spec);

// The uncompressed dump: header, pixels, extra bytes.
std::string raw_frame_content(const RawFrameSpec& spec);

// One gzip member of `content`.
std::string gzip_member(std::string_view content, int level = 1);

// Leading junk, then the gzip member of the frame's uncompressed dump.
std::string raw_frame(const RawFrameSpec& spec);

enum class GzipDamage {
    crc,   // the CRC-32 of the trailer flipped
    size,  // the size of the trailer flipped
    cut,   // the member cut in its middle
};

// The member (at the end of `gzip`, after any junk) damaged.
std::string damaged_gzip(std::string gzip, GzipDamage damage);

// A raw frame with a valid header for width x height (format 1) whose content, zeros after the
// header, is `content_bytes` long in all; compressed as a stream, so hundreds of MiB cost little.
std::string oversized_raw_frame(std::uint32_t width, std::uint32_t height,
                                std::size_t content_bytes);

// ---- PNG files

struct PngChunk {
    std::string type;  // 4 characters (not checked, so that bad types can be written)
    std::string data;
    std::optional<std::uint32_t> crc;     // written instead of the right CRC
    std::optional<std::uint32_t> length;  // written instead of the data's length
};

// A PNG as a list of chunks; bytes() writes the signature and the chunks, with the CRCs
// recomputed unless a chunk overrides it.
struct PngBuilder {
    std::vector<PngChunk> chunks;

    // A real 8-bit RGBA image: IHDR, one IDAT, IEND.
    static PngBuilder image(std::uint32_t width, std::uint32_t height, std::uint32_t seed = 1);
    // The same with the given pixels (width * height * 4 bytes of RGBA) and zlib level.
    static PngBuilder image_of(std::uint32_t width, std::uint32_t height,
                               const std::vector<std::uint8_t>& rgba, int level = 6);

    // The index of the first chunk of `type` (the chunk must exist).
    std::size_t index_of(std::string_view type) const;
    PngBuilder& insert(std::size_t index, PngChunk chunk);

    std::string bytes() const;
};

// A chunk of this type and data with the big-endian IHDR fields.
PngChunk ihdr_chunk(std::uint32_t width, std::uint32_t height);

// An 8-bit grey PNG, all black, its pixel data compressed as a stream: a 30000 x 30000 one (the
// size of a decompression bomb) is ~875 KB with valid CRCs.
std::string blank_grey_png(std::uint32_t width, std::uint32_t height);

// The standard PNG CRC-32 of a chunk's type and data.
std::uint32_t png_crc(std::string_view type, std::string_view data);

// What a terminal transport makes of binary output: every line feed written as CR LF.
std::string crlf_damage(std::string_view bytes);

}  // namespace corvane::test
