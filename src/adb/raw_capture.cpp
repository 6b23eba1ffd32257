#include "adb/raw_capture.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <memory>

#include <fmt/format.h>

namespace corvane::adb {
namespace {

// Past the largest length a header allows, this much more is inflated to tell a slightly long
// frame (whose length the message gives) from a stream that goes on.
constexpr std::size_t overrun_probe_bytes = 4096;

common::Unexpected<RawCaptureError> output_failure(std::string text) {
    return common::unexpected(RawCaptureError{std::move(text), true});
}

common::Unexpected<RawCaptureError> not_intact(std::string_view why) {
    return common::unexpected(
        RawCaptureError{fmt::format("raw capture is not intact: {}", why), false});
}

std::uint32_t read_le32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) |
           (static_cast<std::uint32_t>(bytes[3]) << 24);
}

// The gzip member at the front of some bytes, inflated into buffers the caller gives, so that
// nothing is inflated (or allocated) beyond what the caller asks for.
class MemberInflater {
public:
    explicit MemberInflater(std::string_view input) : input_(input) {}
    ~MemberInflater() {
        if (ready_)
            inflateEnd(&stream_);
    }
    MemberInflater(const MemberInflater&) = delete;
    MemberInflater& operator=(const MemberInflater&) = delete;

    std::optional<std::string> start() {
        // 16 + MAX_WBITS: a gzip wrapper only, with its CRC-32 and size trailer checked.
        if (inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK)
            return std::string(stream_.msg != nullptr ? stream_.msg
                                                      : "cannot start the gzip decoder");
        ready_ = true;
        return std::nullopt;
    }

    // Inflates into out[0, size) until it is full or the member ends; adds to `produced` what
    // was written. The decoder's error text on failure.
    std::optional<std::string> fill(std::uint8_t* out, std::size_t size, std::size_t& produced) {
        std::size_t used = 0;
        while (used < size && !ended_) {
            const std::size_t in_piece = std::min<std::size_t>(input_.size() - consumed_, 1u << 30);
            const std::size_t out_piece = std::min<std::size_t>(size - used, 1u << 30);
            stream_.next_in =
                reinterpret_cast<Bytef*>(const_cast<char*>(input_.data() + consumed_));
            stream_.avail_in = static_cast<uInt>(in_piece);
            stream_.next_out = out + used;
            stream_.avail_out = static_cast<uInt>(out_piece);
            const int status = inflate(&stream_, Z_NO_FLUSH);
            consumed_ += in_piece - stream_.avail_in;
            used += out_piece - stream_.avail_out;
            if (status == Z_STREAM_END) {
                ended_ = true;
            } else if (status == Z_BUF_ERROR && consumed_ == input_.size() &&
                       stream_.avail_out > 0) {
                produced += used;
                return std::string("unexpected end of gzip stream");
            } else if (status != Z_OK && status != Z_BUF_ERROR) {
                produced += used;
                return std::string(stream_.msg != nullptr ? stream_.msg : zError(status));
            }
        }
        produced += used;
        return std::nullopt;
    }

    bool ended() const { return ended_; }

private:
    std::string_view input_;
    z_stream stream_{};
    std::size_t consumed_ = 0;
    bool ready_ = false;
    bool ended_ = false;
};

struct DecompressorFree {
    void operator()(libdeflate_decompressor* decompressor) const {
        libdeflate_free_decompressor(decompressor);
    }
};

// The gzip member inflated whole into `out`, its CRC-32 and size checked; false when it is damaged,
// does not fit or no decompressor could be made, with nothing said about `out` and `length`.
bool inflate_whole_member(std::string_view member, common::ByteBuffer& out, std::size_t& length) {
    // A decompressor is a few tens of kilobytes of tables: one per thread, made on first use.
    thread_local const std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(
        libdeflate_alloc_decompressor());
    if (decompressor == nullptr)
        return false;
    std::size_t consumed = 0;
    return libdeflate_gzip_decompress_ex(decompressor.get(), member.data(), member.size(),
                                         out.data(), out.size(), &consumed,
                                         &length) == LIBDEFLATE_SUCCESS;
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

    const std::string_view member = output.substr(start);
    MemberInflater inflater(member);
    if (auto error = inflater.start())
        return not_intact(*error);

    // The 12 bytes every header has decide how much more may come; zlib inflates only as much of
    // the member as they need.
    std::array<std::uint8_t, 12> header{};
    std::size_t header_length = 0;
    if (auto error = inflater.fill(header.data(), header.size(), header_length))
        return not_intact(*error);
    if (header_length < header.size())
        return output_failure("raw capture header is truncated");
    const std::uint32_t width = read_le32(header.data());
    const std::uint32_t height = read_le32(header.data() + 4);
    const std::uint32_t format = read_le32(header.data() + 8);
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
    const auto implausible = [&] {
        return output_failure(fmt::format("raw capture size {}x{} is implausible", width, height));
    };
    if (width < 1 || width > 16384 || height < 1 || height > 16384)
        return implausible();
    const std::size_t pixel_bytes = std::size_t{width} * height * bytes_per_pixel(layout);
    // Nothing past the limit was ever read, so such a frame could never pass the length check.
    if (pixel_bytes + header.size() > raw_capture_max_bytes)
        return implausible();

    // The whole member is inflated in one go into a buffer sized once from the header and left
    // unzeroed, which libdeflate refuses to write past. Whichever header form it is, the pixels
    // stay where they land, behind it.
    common::ByteBuffer content(pixel_bytes + 16);
    std::size_t length = 0;
    if (!inflate_whole_member(member, content, length)) {
        // Refused (damaged, or longer than the largest content the header allows): zlib goes on
        // from the header to say what is wrong, as far as a little past that largest length.
        std::memcpy(content.data(), header.data(), header.size());
        length = header.size();
        if (auto error = inflater.fill(content.data() + length, content.size() - length, length))
            return not_intact(*error);
        if (!inflater.ended()) {
            std::array<std::uint8_t, overrun_probe_bytes> probe;
            if (auto error = inflater.fill(probe.data(), probe.size(), length))
                return not_intact(*error);
            if (!inflater.ended())
                return output_failure(fmt::format("raw capture has more than {} bytes for {}x{}",
                                                  pixel_bytes + 16, width, height));
        }
    }
    const std::size_t header_bytes = length - std::min(length, pixel_bytes);
    if (length < pixel_bytes || (header_bytes != 12 && header_bytes != 16))
        return output_failure(
            fmt::format("raw capture has {} bytes for {}x{}", length, width, height));
    content.resize(length);
    return RawImage{std::move(content), header_bytes, width, height, layout};
}

}  // namespace corvane::adb
