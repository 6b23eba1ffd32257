#pragma once
// Checks and decodes the profile share images that the front-end hands to the export command.
// Their names later become file names, so the name rule is strict and also the traversal guard.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace corvane::model {

// As the front-end sends it: PNG data in base64, with or without "data:image/png;base64,".
struct ShareImage {
    std::string name;
    std::string data;
};

struct DecodedShareImage {
    std::string name;
    std::vector<std::uint8_t> bytes;  // a whole PNG file
};

struct ShareImageLimits {
    std::size_t max_encoded_chars = 22'369'624;  // one image, after the prefix (about 16 MiB)
    std::size_t max_total_bytes = 201'326'592;   // all images of one call (192 MiB)
};

// "NN-" + lower-case letters, digits and hyphens (at least one) + ".png".
bool valid_share_image_name(std::string_view name);

// Every image decoded, in input order, or the message of the first one that fails.
common::Result<std::vector<DecodedShareImage>> decode_share_images(
    std::span<const ShareImage> images, const ShareImageLimits& limits = {});

}  // namespace corvane::model
