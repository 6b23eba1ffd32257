#pragma once
// Screenshots of the device. capture_raw_frame is the engine's per-frame capture: the raw
// framebuffer compressed with gzip on the device, falling back to PNG per device while the raw
// path keeps failing. capture_png takes one PNG over two transports in turn. Both run adb through
// run_adb_command (stdout stays byte-exact) and leave their status with record_capture_status.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/byte_buffer.hpp"
#include "common/clock.hpp"
#include "common/result.hpp"

namespace corvane::adb {

class CaptureFallbackMap;

// The byte order of one raw pixel.
enum class PixelLayout { rgba, rgb, bgra };

// Raw pixels: height rows, top row first, width × bytes-per-pixel bytes each, no padding. A decoded
// capture keeps its header in front of the pixels, where the whole content was inflated in one go,
// instead of moving ten megabytes of pixels to the front of the buffer.
struct RawImage {
    common::ByteBuffer content;     // the pixels from pixels_offset on
    std::size_t pixels_offset = 0;  // never past content.size()
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelLayout layout = PixelLayout::rgba;

    std::span<const std::uint8_t> pixels() const {
        return std::span<const std::uint8_t>(content).subspan(pixels_offset);
    }
};

// One complete PNG file; whoever decodes it reads its size.
struct PngImage {
    std::string bytes;
};

using CaptureImage = std::variant<RawImage, PngImage>;

struct ScreenCapture {
    std::string device;  // the serial it was taken from; empty: adb's default device, unknown
    CaptureImage image;
    common::MonoTime captured_at;  // half-way through the capture command
    // Only on a PNG taken because the raw capture of the same call failed: when that PNG began.
    std::optional<common::MonoTime> fallback_started_at;
};

// Bytes per pixel of a layout.
std::size_t bytes_per_pixel(PixelLayout layout);

// One PNG screenshot: "exec-out screencap -p", then "shell -T screencap -p", 7 s each. Fails with
// the serial check's text, or "Screen capture returned no complete PNG ({notes})".
common::Result<std::string> capture_png(std::string_view serial);

// capture_png without the failure text.
std::optional<std::string> capture_png_bytes(std::string_view serial);

// Finds adb's default device when no serial is given; nothing when none can be chosen.
using DefaultDeviceLookup = std::function<std::optional<std::string>()>;

// What capture_raw_frame works with; the process-wide form uses the process's map, the system
// clock and the device discovery's default device.
struct RawCaptureContext {
    CaptureFallbackMap& fallback;
    const common::Clock& clock;
    DefaultDeviceLookup default_device;
};

// One frame for the engine. Raw failures are logged and answered by a PNG of the same call; the
// caller sees a failure only when that PNG (or a PNG-only frame) fails too.
common::Result<ScreenCapture> capture_raw_frame(std::string_view serial,
                                                const RawCaptureContext& context);
common::Result<ScreenCapture> capture_raw_frame(std::string_view serial);

}  // namespace corvane::adb
