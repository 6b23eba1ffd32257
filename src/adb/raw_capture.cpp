#include "adb/raw_capture.hpp"

#include <zlib.h>

#include <fmt/format.h>

namespace corvane::adb {
namespace {

common::Unexpected<RawCaptureError> output_failure(std::string text) {
    return common::unexpected(RawCaptureError{std::move(text), true});
}

common::Unexpected<RawCaptureError> not_intact(std::string_view why) {
    return common::unexpected(
        RawCaptureError{fmt::format("raw capture is not intact: {}", why), false});
}

std::uint32_t read_le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) |
           (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

struct Inflater {
    z_stream stream{};
    bool ready = false;
    ~Inflater() {
        if (ready)
            inflateEnd(&stream);
    }
};

// Inflates the gzip member at the front of `input` into `out`, at most raw_capture_max_bytes.
// Stopping at the cap is not an error: the length check then rejects the frame.
std::optional<std::string> inflate_member(std::string_view input, std::vector<std::uint8_t>& out) {
    Inflater inflater;
    // 16 + MAX_WBITS: a gzip wrapper only, with its CRC-32 and size trailer checked.
    if (inflateInit2(&inflater.stream, 16 + MAX_WBITS) != Z_OK)
        return std::string(inflater.stream.msg != nullptr ? inflater.stream.msg
                                                          : "cannot start the gzip decoder");
    inflater.ready = true;

    out.reserve(raw_capture_reserve_bytes);
    std::size_t used = 0;
    std::size_t consumed = 0;
    while (true) {
        if (used == out.size()) {
            if (out.size() >= raw_capture_max_bytes)
                break;
            out.resize(std::min(raw_capture_max_bytes,
                                std::max(raw_capture_reserve_bytes, out.size() * 2)));
        }
        const std::size_t in_piece = std::min<std::size_t>(input.size() - consumed, 1u << 30);
        const std::size_t out_piece = std::min<std::size_t>(out.size() - used, 1u << 30);
        inflater.stream.next_in =
            reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + consumed));
        inflater.stream.avail_in = static_cast<uInt>(in_piece);
        inflater.stream.next_out = out.data() + used;
        inflater.stream.avail_out = static_cast<uInt>(out_piece);
        const int status = inflate(&inflater.stream, Z_NO_FLUSH);
        consumed += in_piece - inflater.stream.avail_in;
        used += out_piece - inflater.stream.avail_out;
        if (status == Z_STREAM_END)
            break;
        if (status == Z_OK)
            continue;
        if (status == Z_BUF_ERROR && consumed == input.size() && inflater.stream.avail_out > 0)
            return std::string("unexpected end of gzip stream");
        if (status == Z_BUF_ERROR)
            continue;  // the output piece filled exactly; the loop grows the buffer
        if (inflater.stream.msg != nullptr)
            return std::string(inflater.stream.msg);
        return std::string(zError(status));
    }
    out.resize(used);
    return std::nullopt;
}

}  // namespace

std::size_t bytes_per_pixel(PixelLayout layout) {
    return layout == PixelLayout::rgb ? 3 : 4;
}

common::Result<RawImage, RawCaptureError> decode_raw_capture(std::string_view output) {
    constexpr std::string_view gzip_magic{"\x1f\x8b\x08", 3};
    if (output.size() < gzip_magic.size())
        return output_failure("raw capture returned no gzip stream");
    const std::size_t last_start = std::min(gzip_search_window, output.size() - gzip_magic.size());
    const std::size_t start = output.substr(0, last_start + gzip_magic.size()).find(gzip_magic);
    if (start == std::string_view::npos)
        return output_failure("raw capture returned no gzip stream");

    std::vector<std::uint8_t> content;
    if (auto error = inflate_member(output.substr(start), content))
        return not_intact(*error);

    if (content.size() < 12)
        return output_failure("raw capture header is truncated");
    const std::uint32_t width = read_le32(content, 0);
    const std::uint32_t height = read_le32(content, 4);
    const std::uint32_t format = read_le32(content, 8);
    PixelLayout layout;
    switch (format) {
        case 1:
        case 2:  // RGBX: the fourth byte is carried as alpha
            layout = PixelLayout::rgba;
            break;
        case 3:
            layout = PixelLayout::rgb;
            break;
        case 5:
            layout = PixelLayout::bgra;
            break;
        default:
            return output_failure(
                fmt::format("raw capture pixel format {} is not supported", format));
    }
    if (width < 1 || width > 16384 || height < 1 || height > 16384)
        return output_failure(fmt::format("raw capture size {}x{} is implausible", width, height));
    const std::size_t pixel_bytes = std::size_t{width} * height * bytes_per_pixel(layout);
    const std::size_t header = content.size() - std::min(content.size(), pixel_bytes);
    if (content.size() < pixel_bytes || (header != 12 && header != 16))
        return output_failure(
            fmt::format("raw capture has {} bytes for {}x{}", content.size(), width, height));

    // Moved down in place: the pixels are not copied into another buffer.
    content.erase(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(header));
    return RawImage{std::move(content), width, height, layout};
}

}  // namespace corvane::adb
