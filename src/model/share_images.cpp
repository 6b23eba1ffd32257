/*
 * Turns named base64 texts into PNG bytes, stopping at the first image that breaks a rule. Each
 * image passes the name check, the size limit on its text, strict base64 decoding, the signature
 * check and the running byte total, in that order. A failure returns only its message, so images
 * decoded earlier in the call are dropped with it.
 */
#include "model/share_images.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

#include "common/base64.hpp"
#include "common/unicode.hpp"

namespace corvane::model {
namespace {

constexpr std::string_view kDataUrlPrefix = "data:image/png;base64,";
constexpr std::string_view kPngSuffix = ".png";
constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 0x50, 0x4E, 0x47,
                                                       0x0D, 0x0A, 0x1A, 0x0A};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_stem_char(char c) {
    return (c >= 'a' && c <= 'z') || is_digit(c) || c == '-';
}

}  // namespace

bool valid_share_image_name(std::string_view name) {
    // Eight is the shortest valid length: three for "NN-", one stem character and four for ".png".
    // This also keeps the indexing and the stem length below in range: "01-ab.png" gives 9 - 3 - 4
    // = 2, the stem "ab".
    if (name.size() < 8 || !name.ends_with(kPngSuffix))
        return false;
    if (!is_digit(name[0]) || !is_digit(name[1]) || name[2] != '-')
        return false;
    const std::string_view stem = name.substr(3, name.size() - 3 - kPngSuffix.size());
    return std::all_of(stem.begin(), stem.end(), is_stem_char);
}

common::Result<std::vector<DecodedShareImage>> decode_share_images(
    std::span<const ShareImage> images, const ShareImageLimits& limits) {
    std::vector<DecodedShareImage> decoded;
    decoded.reserve(images.size());
    std::size_t total_bytes = 0;
    for (const ShareImage& image : images) {
        const bool repeated = std::any_of(
            decoded.begin(), decoded.end(),
            [&](const DecodedShareImage& earlier) { return earlier.name == image.name; });
        // The name is quoted here because it may hold any characters; later messages print it
        // plainly, as it has passed the check by then.
        if (repeated || !valid_share_image_name(image.name))
            return common::fail(
                fmt::format("Invalid profile image name: {}", common::debug_quote(image.name)));

        std::string_view data = image.data;
        // The prefix goes first, so the limit counts base64 characters only.
        if (data.starts_with(kDataUrlPrefix))
            data.remove_prefix(kDataUrlPrefix.size());
        // Checked before decoding, so an oversized text never costs an allocation.
        if (data.size() > limits.max_encoded_chars)
            return common::fail(fmt::format("{} is too large", image.name));

        auto decoded_bytes = common::decode_base64_strict(data);
        if (!decoded_bytes.has_value())
            return common::fail(
                fmt::format("{} is not valid base64: {}", image.name, decoded_bytes.error()));
        std::vector<std::uint8_t>& bytes = *decoded_bytes;
        // The size test must come first, since std::equal reads eight bytes from the decoded data.
        if (bytes.size() < kPngSignature.size() ||
            !std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin()))
            return common::fail(fmt::format("{} is not a PNG image", image.name));

        // The total counts decoded bytes, and reaching the limit exactly is still accepted.
        total_bytes += bytes.size();
        if (total_bytes > limits.max_total_bytes)
            return common::fail("The profile images are too large to export");
        decoded.push_back({image.name, std::move(bytes)});
    }
    return decoded;
}

}  // namespace corvane::model
