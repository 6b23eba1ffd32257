#pragma once
// The byte layout between the OCR client and its helper process: the greeting, the 6-byte request
// header with its image payload, and the 7-byte reply frame. Little-endian u32 lengths, at most
// 64 MiB each. Pure encoding and decoding; no process or Tesseract here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.hpp"
#include "ocr_helper/byte_stream.hpp"

namespace corvane::ocr_helper {

// "QZOCR01\n": written once by the helper when its engine is ready.
inline constexpr std::string_view greeting = "QZOCR01\n";
inline constexpr std::string_view frame_tag = "QZ";
inline constexpr std::uint32_t max_payload_length = 67'108'864;  // 64 MiB
inline constexpr std::size_t request_header_size = 6;
inline constexpr std::size_t reply_header_size = 7;
// A payload's buffer grows as its bytes arrive, by at most this much or by what has arrived so
// far, so a header that only declares a large length costs no large buffer.
inline constexpr std::size_t payload_read_step = 65'536;

enum class RequestMode : std::uint8_t {
    tsv = 't',         // tab-separated word rows under a header line
    plain_text = 'x',  // the engine's plain text
};

// The header line put in front of the word rows of a "t" reply (before CR LF conversion).
inline constexpr std::string_view tsv_header_line =
    "level\tpage_num\tblock_num\tpar_num\tline_num\tword_"
    "num\tleft\ttop\twidth\theight\tconf\ttext\n";

// Error payloads the helper sends.
inline constexpr std::string_view image_not_decoded_text = "Image could not be decoded";
inline constexpr std::string_view recognition_failed_text = "Recognition failed";
inline constexpr std::string_view no_text_produced_text = "Recognition produced no text";

enum class FrameKind : std::uint8_t { text = 0, error = 1 };

struct RequestHeader {
    RequestMode mode;
    std::uint8_t page_seg_mode;
    std::uint32_t payload_length;
};

enum class BadRequestHeader { unknown_mode, too_large };

// Reads the header fields; the mode must be 't' or 'x' and the length at most 64 MiB.
std::variant<RequestHeader, BadRequestHeader> parse_request_header(
    std::span<const std::uint8_t, request_header_size> bytes);

// Header and payload as one contiguous buffer, as the client writes a request.
std::string encode_request(RequestMode mode, std::uint8_t page_seg_mode, std::string_view payload);

// "QZ", the kind, the length and the payload.
std::string encode_reply_frame(FrameKind kind, std::string_view payload);

// One request read from the helper's input.
struct Request {
    RequestHeader header;
    std::vector<std::uint8_t> payload;
};
enum class RequestReadEnd {
    input_ended,  // end of input or a read error, in the header or the payload
    bad_header,   // unknown mode or a length over 64 MiB; nothing of the payload was read
};
using RequestRead = std::variant<Request, RequestReadEnd>;

// Reads one header and, when it is good, exactly its payload (its buffer grows as the bytes
// arrive, after the length has been checked).
RequestRead read_request(ByteSource& source);

// One reply frame as the client reads it. Every kind other than 0 counts as an error.
struct OcrHelperFrame {
    std::uint8_t kind = 0;
    std::string payload;
    friend bool operator==(const OcrHelperFrame&, const OcrHelperFrame&) = default;
};

// The client's reader errors.
inline constexpr std::string_view unexpected_frame_text = "OCR helper wrote an unexpected frame";
inline constexpr std::string_view frame_too_large_text = "OCR helper frame is too large";
inline constexpr std::string_view end_of_stream_text = "failed to fill whole buffer";

// Reads one reply frame: the tag must be "QZ" and the length at most 64 MiB (checked before the
// payload is read; its buffer grows as the bytes arrive). The stream ending inside a frame gives
// end_of_stream_text; a failed read gives the system's text.
common::Result<OcrHelperFrame> read_ocr_frame(ByteSource& source);

// The text with a CR put before every LF, and nothing else changed.
std::string crlf_line_ends(std::string_view text);

void put_u32_le(std::string& out, std::uint32_t value);
std::uint32_t get_u32_le(std::span<const std::uint8_t, 4> bytes);

}  // namespace corvane::ocr_helper
