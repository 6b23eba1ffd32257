#pragma once
// The picture size that an H.264 sequence parameter set gives: the stream server sends a new
// configuration packet when the device turns or the encoder restarts, and its SPS is the only
// place that says the picture's new size. Pure; malformed input gives no size.

#include <cstdint>
#include <optional>
#include <span>

namespace corvane::scrcpy {

struct PictureSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PictureSize&, const PictureSize&) = default;
};

// The size of the first SPS in `annex_b` (units after start codes): its macroblocks less the
// cropping. None without a whole SPS.
std::optional<PictureSize> h264_picture_size(std::span<const std::uint8_t> annex_b);

}  // namespace corvane::scrcpy
