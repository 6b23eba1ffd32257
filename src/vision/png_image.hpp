#pragma once
// Images from outside the program (the device's captures, the image files of the resource folders,
// which a user may replace) reach OpenCV's PNG reader and no other. cv::imdecode and cv::imread
// pick a reader by the bytes' content, and the system's OpenCV carries readers (DICOM through GDCM,
// JPEG 2000, GDAL) whose faults end the process; every image the program reads is a PNG, so bytes
// without the PNG signature are refused before OpenCV sees them.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <opencv2/core.hpp>

#include "common/result.hpp"

namespace corvane::vision {

// The largest image file read: far above any template or capture, small enough for OpenCV's 32-bit
// sizes.
inline constexpr std::uintmax_t max_png_file_bytes = 64 * 1024 * 1024;

bool has_png_signature(std::string_view bytes);

// The image decoded with `imread_flags` (cv::IMREAD_GRAYSCALE, cv::IMREAD_COLOR), or why not: "not
// a PNG image", "the PNG image could not be decoded" (with OpenCV's own text when it threw). Never
// throws.
common::Result<cv::Mat> decode_png(std::string_view bytes, int imread_flags);

// The PNG file at `path`: "not found" for a missing file (no OpenCV warning is logged), else why it
// could not be read or decoded. Never throws.
enum class PngFileError { missing, unreadable, not_png, undecodable };
struct PngFileFailure {
    PngFileError kind;
    std::string text;  // a sentence naming the file
};
common::Result<cv::Mat, PngFileFailure> read_png_file(const std::filesystem::path& path,
                                                      int imread_flags);

}  // namespace corvane::vision
