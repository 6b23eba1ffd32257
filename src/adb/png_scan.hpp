#pragma once
// Finding one whole PNG file in the bytes a screenshot command wrote. adb may put a banner or a
// warning before the file and a terminal transport may add bytes after it; only a file whose
// chunks are all present and intact is taken.

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::adb {

// The signature is looked for at offsets 0 to 65,536 only.
inline constexpr std::size_t png_search_window = 65536;

// The PNG that starts at the first signature in the search window, from the signature to the end
// of its IEND chunk, when it is complete: every chunk inside the bytes with a matching CRC and a
// letters-only type, IHDR first (13 bytes, width and height 1..2^31-1) and only once, at least
// one non-empty IDAT, an empty IEND. Otherwise nothing.
std::optional<std::string_view> find_complete_png(std::string_view bytes);

struct PngSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Whether a screenshot of this size may be decoded: no side above 16384 and at most 2^26 pixels
// (a 16384 x 4096 image, well above any phone screen). Anything larger would cost seconds and
// hundreds of MiB to decode, so its IHDR is checked before any pixel is.
bool plausible_screenshot_size(PngSize size);

// Width and height of the IHDR of a PNG that find_complete_png delimited.
PngSize png_size(std::string_view png);

}  // namespace corvane::adb
