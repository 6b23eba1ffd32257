/*
 * Turns requests and replies into bytes and back for both ends of the pipe. The client builds a
 * message with encode_request, which the helper takes apart in read_request; the helper's answer
 * from encode_reply_frame comes back through read_ocr_frame. Both readers take a fixed-size header
 * first and check its length before they touch the payload. After an error nothing skips ahead to
 * the next message, so the source is left wherever reading stopped.
 */
#include "ocr_helper/wire_protocol.hpp"

#include <algorithm>

namespace corvane::ocr_helper {

namespace {

// Reads exactly `length` bytes into `out`. The buffer grows as the bytes arrive, each step at
// most payload_read_step or what has arrived so far, so a peer that declares 64 MiB and sends
// nothing costs one small buffer, and a real payload is copied only a few times.
template <class Buffer>
ReadStatus read_payload(ByteSource& source, std::size_t length, Buffer& out) {
    out.clear();
    // A length of zero skips the loop and counts as complete without a read.
    while (out.size() < length) {
        const std::size_t have = out.size();
        // For 300,000 bytes the steps are 65,536, 65,536, 131,072 and 37,856: the buffer doubles
        // once it has passed the first step, and the last step takes only what is left.
        const std::size_t step = std::min(length - have, std::max(payload_read_step, have));
        out.resize(have + step);
        // Taken anew after each resize, which may have moved the buffer.
        auto* into = reinterpret_cast<std::uint8_t*>(out.data()) + have;
        if (auto status = source.read_exact({into, step}); status != ReadStatus::complete)
            return status;
    }
    return ReadStatus::complete;
}

}  // namespace

void put_u32_le(std::string& out, std::uint32_t value) {
    // Lowest byte first: 0x00012345 is written as 45 23 01 00.
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFFu));
    }
}

std::uint32_t get_u32_le(std::span<const std::uint8_t, 4> bytes) {
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) |
           (static_cast<std::uint32_t>(bytes[3]) << 24);
}

std::variant<RequestHeader, BadRequestHeader> parse_request_header(
    std::span<const std::uint8_t, request_header_size> bytes) {
    const std::uint8_t mode = bytes[0];
    if (mode != static_cast<std::uint8_t>(RequestMode::tsv) &&
        mode != static_cast<std::uint8_t>(RequestMode::plain_text)) {
        return BadRequestHeader::unknown_mode;
    }
    // The length fills bytes 2 to 5, after the mode and the page segmentation byte, which is
    // passed on unchecked.
    const std::uint32_t length = get_u32_le(bytes.subspan<2, 4>());
    if (length > max_payload_length)
        return BadRequestHeader::too_large;
    return RequestHeader{static_cast<RequestMode>(mode), bytes[1], length};
}

std::string encode_request(RequestMode mode, std::uint8_t page_seg_mode, std::string_view payload) {
    std::string out;
    out.reserve(request_header_size + payload.size());
    out.push_back(static_cast<char>(mode));
    out.push_back(static_cast<char>(page_seg_mode));
    // The size is cut to 32 bits without a check, so callers keep the payload within
    // max_payload_length, the most a reader accepts.
    put_u32_le(out, static_cast<std::uint32_t>(payload.size()));
    out.append(payload);
    return out;
}

std::string encode_reply_frame(FrameKind kind, std::string_view payload) {
    std::string out;
    out.reserve(reply_header_size + payload.size());
    out.append(frame_tag);
    out.push_back(static_cast<char>(kind));
    put_u32_le(out, static_cast<std::uint32_t>(payload.size()));
    out.append(payload);
    return out;
}

RequestRead read_request(ByteSource& source) {
    std::array<std::uint8_t, request_header_size> header_bytes{};
    // An end between two requests and an end inside a header give the same result.
    if (source.read_exact(header_bytes) != ReadStatus::complete)
        return RequestReadEnd::input_ended;
    auto parsed = parse_request_header(header_bytes);
    if (std::holds_alternative<BadRequestHeader>(parsed))
        return RequestReadEnd::bad_header;
    Request request{std::get<RequestHeader>(parsed), {}};
    if (read_payload(source, request.header.payload_length, request.payload) !=
        ReadStatus::complete)
        return RequestReadEnd::input_ended;
    return request;
}

namespace {

std::string read_failure(ReadStatus status, const ByteSource& source) {
    return status == ReadStatus::ended ? std::string(end_of_stream_text) : source.failure_text();
}

}  // namespace

common::Result<OcrHelperFrame> read_ocr_frame(ByteSource& source) {
    std::array<std::uint8_t, reply_header_size> header{};
    if (auto status = source.read_exact(header); status != ReadStatus::complete) {
        return common::fail(read_failure(status, source));
    }
    // Without the tag, the bytes that follow cannot be taken for a length.
    if (header[0] != frame_tag[0] || header[1] != frame_tag[1]) {
        return common::fail(std::string(unexpected_frame_text));
    }
    // The length starts at byte 3, after the two tag bytes and the kind.
    const std::uint32_t length = get_u32_le(std::span<const std::uint8_t, 4>(header.data() + 3, 4));
    if (length > max_payload_length)
        return common::fail(std::string(frame_too_large_text));
    std::string payload;
    if (auto status = read_payload(source, length, payload); status != ReadStatus::complete) {
        return common::fail(read_failure(status, source));
    }
    return OcrHelperFrame{header[2], std::move(payload)};
}

std::string crlf_line_ends(std::string_view text) {
    std::string out;
    // Room for one added CR per 16 characters; text with shorter lines just makes the string grow.
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        // An LF that already follows a CR gets another: "a\r\n" becomes "a\r\r\n".
        if (c == '\n')
            out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

}  // namespace corvane::ocr_helper
