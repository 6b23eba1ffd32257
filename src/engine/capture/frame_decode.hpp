#pragma once
// A screenshot of the device link turned into the frame's images: the colour image (8-bit BGR)
// and the grey one. Image data never throws out of here: a capture that cannot be viewed,
// converted or greyed is answered with none.

#include <cstdint>
#include <functional>
#include <optional>

#include <opencv2/core.hpp>

#include "adb/screen_capture.hpp"

namespace corvane::engine::capture {

// The largest raw pixel buffer viewed as an image (OpenCV's sizes are 32-bit).
inline constexpr std::uint64_t max_raw_pixel_bytes = 2'147'483'647;

bool raw_buffer_size_fits(std::uint64_t bytes);

// The bytes a raw image of its size and layout must hold, or none when that overflows 64 bits.
std::optional<std::uint64_t> raw_pixel_bytes(std::uint32_t width, std::uint32_t height,
                                             adb::PixelLayout layout);

// A PNG decoded as 3-channel colour, or raw pixels of exactly their announced size converted to
// BGR; none for anything else.
std::optional<cv::Mat> decode_colour(const adb::CaptureImage& image);

// The grey image of a BGR one; a test hook stands in for it to make greying fail.
using GreyConversion = std::function<cv::Mat(const cv::Mat& colour)>;
cv::Mat bgr_to_grey(const cv::Mat& colour);

// `convert` applied to `colour`; none when it throws or gives an empty image.
std::optional<cv::Mat> grey_of(const cv::Mat& colour, const GreyConversion& convert);

}  // namespace corvane::engine::capture
