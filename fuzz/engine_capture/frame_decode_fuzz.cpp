// Turns arbitrary captures into frame images: the first byte picks the form (PNG or one of the
// three raw layouts), two little-endian 16-bit words give a raw capture's width and height, the
// rest is the PNG or the pixels. A decoded image must be 8-bit BGR of the announced width.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/capture/frame_decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    if (size < 5)
        return 0;
    const int form = data[0] % 4;
    const std::uint32_t width = data[1] | (std::uint32_t{data[2]} << 8);
    const std::uint32_t height = data[3] | (std::uint32_t{data[4]} << 8);
    adb::CaptureImage image;
    if (form == 0) {
        image = adb::PngImage{std::string(reinterpret_cast<const char*>(data) + 1, size - 1)};
    } else {
        const adb::PixelLayout layouts[] = {adb::PixelLayout::rgba, adb::PixelLayout::rgb,
                                            adb::PixelLayout::bgra};
        image = adb::RawImage{common::ByteBuffer(data + 5, data + size), 0, width, height,
                              layouts[form - 1]};
    }
    const auto colour = engine::capture::decode_colour(image);
    if (colour && (colour->type() != CV_8UC3 || colour->empty() ||
                   (form != 0 && colour->cols != static_cast<int>(width))))
        std::abort();
    if (colour && !engine::capture::grey_of(*colour, engine::capture::bgr_to_grey))
        std::abort();
    return 0;
}
