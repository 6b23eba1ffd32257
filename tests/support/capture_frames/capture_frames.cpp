/*
 * Makes screenshot bytes in memory, both gzipped raw frames and PNG files, intact or damaged in
 * one chosen way. A raw frame is built from the inside out: pixels, then header and extra bytes,
 * then the gzip member, then junk in front. A PNG starts as filtered rows, which are compressed
 * into an IDAT chunk; PngBuilder holds the chunks and works out lengths and CRCs only when bytes()
 * runs, so chunks can be edited until then. GzipWriter compresses large content in pieces, so the
 * uncompressed whole is not held in memory. The pixel generators use no outside randomness, and
 * equal arguments give equal bytes.
 */
#include "capture_frames.hpp"

#include <zlib.h>

#include <stdexcept>

namespace corvane::test {
namespace {

// Lowest byte first, for the raw frame header: a width of 4 becomes 04 00 00 00. PNG fields need
// put_be32, which gives 00 00 00 04.
void put_le32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void put_be32(std::string& out, std::uint32_t value) {
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::string header_of(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                      std::size_t header_bytes) {
    std::string header;
    put_le32(header, width);
    put_le32(header, height);
    put_le32(header, format);
    // Only 16 adds the fourth word; any other value gives the 12-byte header.
    if (header_bytes == 16)
        put_le32(header, 0);
    return header;
}

// A gzip (or, with MAX_WBITS, zlib) deflater fed piece by piece.
class GzipWriter {
public:
    // Adding 16 to the window bits makes zlib write a gzip header and trailer; plain MAX_WBITS
    // gives the zlib wrapper that PNG needs.
    explicit GzipWriter(int level, int window_bits = 16 + MAX_WBITS) {
        if (deflateInit2(&stream_, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("deflateInit2 failed");
    }
    ~GzipWriter() { deflateEnd(&stream_); }

    // Consumes all of `bytes` before it returns, so the caller may reuse its buffer. The final
    // piece must come with `last` set, since only Z_FINISH writes out the remaining data and the
    // trailer; nothing may be written after it.
    void write(std::string_view bytes, bool last) {
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        stream_.avail_in = static_cast<uInt>(bytes.size());
        const int flush = last ? Z_FINISH : Z_NO_FLUSH;
        char buffer[65536];
        int status;
        do {
            stream_.next_out = reinterpret_cast<Bytef*>(buffer);
            stream_.avail_out = sizeof buffer;
            status = deflate(&stream_, flush);
            // A completely filled buffer may mean that more output is waiting, so the loop goes
            // round again. On the last piece it also runs until deflate reports the end of the
            // stream.
            out_.append(buffer, sizeof buffer - stream_.avail_out);
        } while (stream_.avail_out == 0 || (last && status != Z_STREAM_END));
    }

    // Moves the output away, so it is called once, after the last write.
    std::string take() { return std::move(out_); }

private:
    z_stream stream_{};
    std::string out_;
};

std::string zlib_compress(std::string_view bytes, int level) {
    // compressBound gives the worst case, so the buffer is large enough for any input; compress2
    // then sets `size` to the length used and the string is cut to it.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
                  level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

}  // namespace

std::vector<std::uint8_t> pattern_pixels(std::uint32_t width, std::uint32_t height,
                                         std::size_t bytes_per_pixel, std::uint32_t seed) {
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * bytes_per_pixel);
    // i * 31 alone would repeat every 256 bytes. The i >> 7 term shifts each repeat: with seed 1,
    // byte 0 is 17 and byte 256 is 19.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>((i * 31 + seed * 17 + (i >> 7)) & 0xFF);
    return pixels;
}

std::vector<std::uint8_t> drawn_screen_pixels(std::uint32_t width, std::uint32_t height,
                                              std::size_t bytes_per_pixel) {
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * bytes_per_pixel);
    // A fixed start value makes the noise the same on every run.
    std::uint32_t noise = 12345;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &pixels[(std::size_t{y} * width + x) * bytes_per_pixel];
            // A vertical gradient as the background.
            std::uint8_t r = static_cast<std::uint8_t>(y * 255 / height);
            std::uint8_t g = static_cast<std::uint8_t>(x * 255 / width);
            std::uint8_t b = 90;
            // Filled rectangles and a disc, like buttons and icons.
            if ((y / 300) % 2 == 0 && x % 400 > 60 && x % 400 < 340 && y % 300 > 100 &&
                y % 300 < 200)
                r = 240, g = 200, b = 40;
            const long dx = static_cast<long>(x) - width / 2,
                       dy = static_cast<long>(y) - height / 3;
            if (dx * dx + dy * dy < 150L * 150L)
                r = 30, g = 160, b = 220;
            // Patches of noise, like text and particles.
            if ((x / 64 + y / 64) % 7 == 0) {
                noise = noise * 1103515245u + 12345u;
                // Takes the upper bytes, because the low bits of such a generator repeat after
                // short periods.
                r = static_cast<std::uint8_t>(noise >> 24);
                g = static_cast<std::uint8_t>(noise >> 16);
                b = static_cast<std::uint8_t>(noise >> 8);
            }
            // Three bytes are written for every pixel, so bytes_per_pixel must be at least 3; only
            // a value of 4 gets an opaque alpha.
            p[0] = r;
            p[1] = g;
            p[2] = b;
            if (bytes_per_pixel == 4)
                p[3] = 255;
        }
    }
    return pixels;
}

// Given pixels are returned without a check against width and height, so a header can announce
// another size than the content has.
std::vector<std::uint8_t> raw_frame_pixels(const RawFrameSpec& spec) {
    if (spec.pixels)
        return *spec.pixels;
    return pattern_pixels(spec.width, spec.height, spec.bytes_per_pixel);
}

std::string raw_frame_content(const RawFrameSpec& spec) {
    std::string content = header_of(spec.width, spec.height, spec.format, spec.header_bytes);
    const std::vector<std::uint8_t> pixels = raw_frame_pixels(spec);
    std::size_t keep = pixels.size();
    // Leaving off more bytes than there are gives no pixels instead of wrapping round. The default
    // 4 x 3 frame has 48 pixel bytes; with extra_bytes at -5, 43 remain and the content is 55
    // bytes long.
    if (spec.extra_bytes < 0)
        keep -= std::min(keep, static_cast<std::size_t>(-spec.extra_bytes));
    content.append(reinterpret_cast<const char*>(pixels.data()), keep);
    if (spec.extra_bytes > 0)
        content.append(static_cast<std::size_t>(spec.extra_bytes), '\x7f');
    return content;
}

std::string gzip_member(std::string_view content, int level) {
    GzipWriter writer(level);
    writer.write(content, true);
    return writer.take();
}

// The junk stays outside the compression, so a reader has to find where the gzip member starts.
std::string raw_frame(const RawFrameSpec& spec) {
    return std::string(spec.leading_junk, 'j') + gzip_member(raw_frame_content(spec), spec.level);
}

// A gzip member ends with eight bytes, the CRC-32 and then the uncompressed size, both
// little-endian. The XOR changes the lowest byte of one of them and leaves the compressed data
// intact. The string must hold at least those eight bytes; `cut` halves all of it, junk included.
std::string damaged_gzip(std::string gzip, GzipDamage damage) {
    switch (damage) {
        case GzipDamage::crc:
            gzip[gzip.size() - 8] = static_cast<char>(gzip[gzip.size() - 8] ^ 0x5A);
            break;
        case GzipDamage::size:
            gzip[gzip.size() - 4] = static_cast<char>(gzip[gzip.size() - 4] ^ 0x5A);
            break;
        case GzipDamage::cut:
            gzip.resize(gzip.size() / 2);
            break;
    }
    return gzip;
}

std::string oversized_raw_frame(std::uint32_t width, std::uint32_t height,
                                std::size_t content_bytes) {
    GzipWriter writer(1);
    const std::string header = header_of(width, height, 1, 12);
    writer.write(header, false);
    const std::string zeros(1 << 20, '\0');
    // content_bytes counts the header and must be larger than it, because the last piece of zeros
    // is what finishes the stream. For 3 MiB, 3145716 zeros are left: two full pieces and one of
    // 1048564.
    std::size_t left = content_bytes - header.size();
    while (left > 0) {
        const std::size_t piece = std::min(left, zeros.size());
        left -= piece;
        writer.write(std::string_view(zeros).substr(0, piece), left == 0);
    }
    return writer.take();
}

std::string blank_grey_png(std::uint32_t width, std::uint32_t height) {
    GzipWriter writer(9, MAX_WBITS);
    const std::string row(std::size_t{width} + 1, '\0');  // filter byte 0, then black
    // The same row is fed again and again, and the last one closes the stream. A 30000 x 30000
    // image is 900030000 bytes before compression, of which only one row is in memory.
    for (std::uint32_t y = 0; y < height; ++y)
        writer.write(row, y + 1 == height);
    PngChunk ihdr = ihdr_chunk(width, height);
    // Byte 9 follows width (4), height (4) and bit depth (1). The change needs no CRC update,
    // since bytes() computes it later.
    ihdr.data[9] = '\x00';  // colour type grey
    PngBuilder builder;
    builder.chunks = {ihdr,
                      {"IDAT", writer.take(), std::nullopt, std::nullopt},
                      {"IEND", "", std::nullopt, std::nullopt}};
    return builder.bytes();
}

// Feeds type and data into one running CRC, as if they were a single block. The chunk's length is
// not part of it.
std::uint32_t png_crc(std::string_view type, std::string_view data) {
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(type.data()), static_cast<uInt>(type.size()));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    return static_cast<std::uint32_t>(crc);
}

PngChunk ihdr_chunk(std::uint32_t width, std::uint32_t height) {
    std::string data;
    put_be32(data, width);
    put_be32(data, height);
    data += '\x08';                // bit depth
    data += '\x06';                // colour type RGBA
    data += std::string(3, '\0');  // compression, filter, interlace
    return {"IHDR", data, std::nullopt, std::nullopt};
}

PngBuilder PngBuilder::image(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    return image_of(width, height, pattern_pixels(width, height, 4, seed));
}

// Each row gets a filter byte in front, so a 7 x 5 image has rows of 29 bytes and 145 in all.
// `rgba` must hold at least width * height * 4 bytes; this is not checked.
PngBuilder PngBuilder::image_of(std::uint32_t width, std::uint32_t height,
                                const std::vector<std::uint8_t>& rgba, int level) {
    std::string rows;
    const std::size_t stride = std::size_t{width} * 4;
    rows.reserve((stride + 1) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        rows += '\0';  // filter type None
        rows.append(reinterpret_cast<const char*>(rgba.data() + y * stride), stride);
    }
    PngBuilder builder;
    builder.chunks.push_back(ihdr_chunk(width, height));
    builder.chunks.push_back({"IDAT", zlib_compress(rows, level), std::nullopt, std::nullopt});
    builder.chunks.push_back({"IEND", "", std::nullopt, std::nullopt});
    return builder;
}

std::size_t PngBuilder::index_of(std::string_view type) const {
    for (std::size_t i = 0; i < chunks.size(); ++i)
        if (chunks[i].type == type)
            return i;
    throw std::out_of_range("no such chunk");
}

// An index equal to the number of chunks appends; a larger one is not allowed. Returns the builder
// so that calls can be chained.
PngBuilder& PngBuilder::insert(std::size_t index, PngChunk chunk) {
    chunks.insert(chunks.begin() + static_cast<std::ptrdiff_t>(index), std::move(chunk));
    return *this;
}

std::string PngBuilder::bytes() const {
    std::string out("\x89PNG\r\n\x1a\n", 8);
    for (const PngChunk& chunk : chunks) {
        // An overridden length changes only the number written. The data still goes out whole, and
        // the default CRC is computed over the real data.
        put_be32(out, chunk.length.value_or(static_cast<std::uint32_t>(chunk.data.size())));
        out += chunk.type;
        out += chunk.data;
        put_be32(out, chunk.crc.value_or(png_crc(chunk.type, chunk.data)));
    }
    return out;
}

// A line feed that already follows a CR gets another one, so CR LF becomes CR CR LF. The PNG
// signature contains two line feeds and is damaged as well.
std::string crlf_damage(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 64);
    for (const char c : bytes) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

}  // namespace corvane::test
