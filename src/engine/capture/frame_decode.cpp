/*
 * Turns a captured screenshot into a BGR matrix and that into a grey one. decode_colour picks the
 * PNG or the raw path, and both refuse an oversized buffer before OpenCV sees it. grey_of then
 * works on the colour image with a conversion its caller supplies. No state is kept between calls.
 */
#include "engine/capture/frame_decode.hpp"

#include <exception>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "vision/png_image.hpp"

namespace corvane::engine::capture {

namespace {

std::optional<cv::Mat> decode_png(const adb::PngImage& png) {
    // The limit is on the PNG's compressed bytes, not on the decoded image.
    if (png.bytes.empty() || !raw_buffer_size_fits(png.bytes.size()))
        return std::nullopt;
    auto colour = vision::decode_png(png.bytes, cv::IMREAD_COLOR);
    if (!colour || colour->empty() || colour->type() != CV_8UC3)
        return std::nullopt;
    return std::move(*colour);
}

std::optional<cv::Mat> decode_raw(const adb::RawImage& raw) {
    const std::span<const std::uint8_t> pixels = raw.pixels();
    const auto bytes = static_cast<std::uint64_t>(pixels.size());
    if (!raw_buffer_size_fits(bytes))
        return std::nullopt;
    // The view reads width x height pixels: a buffer of any other length is refused before it.
    const auto expected = raw_pixel_bytes(raw.width, raw.height, raw.layout);
    // A match also makes the int casts below fit: with neither side zero, width and height are
    // each at most `bytes`. The zero test is needed because 3,000,000,000 x 0 matches an empty
    // buffer.
    if (!expected || *expected != bytes || bytes == 0)
        return std::nullopt;
    const bool three = raw.layout == adb::PixelLayout::rgb;
    const int code = raw.layout == adb::PixelLayout::rgba  ? cv::COLOR_RGBA2BGR
                     : raw.layout == adb::PixelLayout::rgb ? cv::COLOR_RGB2BGR
                                                           : cv::COLOR_BGRA2BGR;
    try {
        // The view borrows the capture's pixels and is only read, hence the const_cast; cvtColor
        // writes into a matrix of its own, so the result may outlive `raw`.
        const cv::Mat view(static_cast<int>(raw.height), static_cast<int>(raw.width),
                           three ? CV_8UC3 : CV_8UC4, const_cast<std::uint8_t*>(pixels.data()));
        cv::Mat colour;
        cv::cvtColor(view, colour, code);
        if (colour.empty() || colour.cols != static_cast<int>(raw.width))
            return std::nullopt;
        return colour;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

bool raw_buffer_size_fits(std::uint64_t bytes) {
    return bytes <= max_raw_pixel_bytes;
}

std::optional<std::uint64_t> raw_pixel_bytes(std::uint32_t width, std::uint32_t height,
                                             adb::PixelLayout layout) {
    std::uint64_t pixels = 0;
    std::uint64_t bytes = 0;
    // Two 32-bit factors fit in 64 bits, so only the multiplication by the pixel size can
    // overflow; 1080 x 2400 at 4 bytes gives 10,368,000.
    if (__builtin_mul_overflow(std::uint64_t{width}, std::uint64_t{height}, &pixels) ||
        __builtin_mul_overflow(pixels, std::uint64_t{adb::bytes_per_pixel(layout)}, &bytes))
        return std::nullopt;
    return bytes;
}

std::optional<cv::Mat> decode_colour(const adb::CaptureImage& image) {
    if (const auto* png = std::get_if<adb::PngImage>(&image))
        return decode_png(*png);
    return decode_raw(std::get<adb::RawImage>(image));
}

cv::Mat bgr_to_grey(const cv::Mat& colour) {
    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    return grey;
}

std::optional<cv::Mat> grey_of(const cv::Mat& colour, const GreyConversion& convert) {
    // An empty `convert` also ends as none: calling it throws std::bad_function_call.
    try {
        cv::Mat grey = convert(colour);
        if (grey.empty())
            return std::nullopt;
        return grey;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace corvane::engine::capture
