// Arbitrary names and data for the share-image decoder: the input's lines are taken as
// alternating names and data, and the decoder must answer every one without crashing.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "model/share_images.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= input.size()) {
        const std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos) {
            parts.push_back(input.substr(start));
            break;
        }
        parts.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    std::vector<corvane::model::ShareImage> images;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2)
        images.push_back({std::string(parts[i]), std::string(parts[i + 1])});
    // Small limits so the total and length checks are reached too.
    corvane::model::ShareImageLimits limits;
    limits.max_encoded_chars = 4096;
    limits.max_total_bytes = 8192;
    (void)corvane::model::decode_share_images(images, limits);
    (void)corvane::model::decode_share_images(images);
    return 0;
}
