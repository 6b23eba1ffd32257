#pragma once
// Decoding what "screencap | gzip -1" writes: one gzip member holding the raw framebuffer, a
// 12- or 16-byte header (width, height, pixel format, little-endian) followed by the pixels.

#include <string>
#include <string_view>

#include "adb/screen_capture.hpp"
#include "common/result.hpp"

namespace corvane::adb {

// The gzip member is looked for at offsets 0 to 65,536.
inline constexpr std::size_t gzip_search_window = 65536;
// The largest content accepted, header included. A header that implies more is refused as
// implausible before anything else is inflated; otherwise the content is inflated only up to
// what the header implies (and a little beyond, to give the length of a frame slightly too long),
// into a buffer sized once from the header.
inline constexpr std::size_t raw_capture_max_bytes = 256u * 1024u * 1024u;

struct RawCaptureError {
    std::string text;
    // The device answered but its output was unusable (no stream, bad header, wrong length),
    // as opposed to a stream that is damaged in transit.
    bool output_failure = true;
};

// The pixels of one raw capture, or why there are none.
common::Result<RawImage, RawCaptureError> decode_raw_capture(std::string_view output);

}  // namespace corvane::adb
