/*
 * Finds a whole PNG among other bytes and reads its size. find_complete_png walks the chunks from
 * the first signature, checks each CRC with zlib and returns a view into the caller's bytes, which
 * must outlive it. One failed check ends the search; a later signature is not tried. png_size
 * reads fixed offsets and relies on that walk having accepted the header.
 */
#include "adb/png_scan.hpp"

#include <zlib.h>

#include <array>

namespace corvane::adb {
namespace {

constexpr std::string_view png_signature{"\x89PNG\r\n\x1a\n", 8};

// The caller must make sure that four bytes exist at `at`. Going through unsigned char keeps a
// byte such as 0x89 from being sign-extended.
std::uint32_t read_be32(std::string_view bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i]));
    };
    return (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
}

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::uint32_t chunk_crc(std::string_view type_and_data) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // crc32 takes a uInt length; chunks can be larger than that on paper, so feed it in pieces.
    std::size_t done = 0;
    while (done < type_and_data.size()) {
        // Pieces of at most 2^30 bytes fit uInt, and the running CRC carries over from one to the
        // next.
        const std::size_t piece = std::min<std::size_t>(type_and_data.size() - done, 1u << 30);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(type_and_data.data() + done),
                    static_cast<uInt>(piece));
        done += piece;
    }
    return static_cast<std::uint32_t>(crc);
}

}  // namespace

std::optional<std::string_view> find_complete_png(std::string_view bytes) {
    if (bytes.size() < png_signature.size())
        return std::nullopt;
    const std::size_t last_start = std::min(png_search_window, bytes.size() - png_signature.size());
    const std::size_t start =
        bytes.substr(0, last_start + png_signature.size()).find(png_signature);
    if (start == std::string_view::npos)
        return std::nullopt;
    const std::string_view png = bytes.substr(start);
    if (png.size() < 16)
        return std::nullopt;

    std::size_t at = png_signature.size();
    bool first = true;
    bool image_data = false;
    while (true) {
        // Length and type must fit; the sums below stay in size_t because the length is 32-bit.
        if (png.size() - at < 8)
            return std::nullopt;
        const std::uint64_t length = read_be32(png, at);
        const std::string_view type = png.substr(at + 4, 4);
        // Needs room for the data and the four CRC bytes. `length` is 64-bit, so adding 4 to
        // 0xFFFFFFFF does not wrap to 3.
        if (png.size() - at - 8 < length + 4)
            return std::nullopt;
        for (const char c : type)
            if (!is_ascii_letter(c))
                return std::nullopt;
        const std::size_t data_at = at + 8;
        const std::size_t crc_at = data_at + static_cast<std::size_t>(length);
        if (chunk_crc(png.substr(at + 4, 4 + static_cast<std::size_t>(length))) !=
            read_be32(png, crc_at))
            return std::nullopt;

        if (first) {
            if (type != "IHDR" || length != 13)
                return std::nullopt;
            const std::uint32_t width = read_be32(png, data_at);
            const std::uint32_t height = read_be32(png, data_at + 4);
            if (width == 0 || height == 0 || width >= 0x80000000u || height >= 0x80000000u)
                return std::nullopt;
            first = false;
        } else if (type == "IHDR") {
            return std::nullopt;
        } else if (type == "IDAT") {
            image_data = image_data || length > 0;
        } else if (type == "IEND") {
            if (length != 0 || !image_data)
                return std::nullopt;
            return png.substr(0, crc_at + 4);
        }
        // The 13-byte IHDR at offset 8 has its data at 16 and its CRC at 29, so the next chunk
        // starts at 33.
        at = crc_at + 4;
    }
}

bool plausible_screenshot_size(PngSize size) {
    constexpr std::uint32_t max_side = 16384;
    constexpr std::uint64_t max_pixels = std::uint64_t{1} << 26;
    // Both limits matter: 16384 x 16384 passes the side test but has 2^28 pixels. The product is
    // 64-bit so that it cannot wrap.
    return size.width <= max_side && size.height <= max_side &&
           std::uint64_t{size.width} * size.height <= max_pixels;
}

PngSize png_size(std::string_view png) {
    if (png.size() < 24)
        return {};
    // Signature (8), chunk length (4) and type (4) put the width at 16 and the height at 20; input
    // under 24 bytes gives 0x0.
    return {read_be32(png, 16), read_be32(png, 20)};
}

}  // namespace corvane::adb
