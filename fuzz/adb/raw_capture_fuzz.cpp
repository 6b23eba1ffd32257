// Decodes arbitrary output as a raw capture; a decoded frame must hold exactly its pixels.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "adb/raw_capture.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane::adb;
    const auto image =
        decode_raw_capture(std::string_view(reinterpret_cast<const char*>(data), size));
    if (image && image->pixels().size() !=
                     std::size_t{image->width} * image->height * bytes_per_pixel(image->layout))
        std::abort();
    return 0;
}
