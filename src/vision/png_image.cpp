/*
 * Loads PNG data into a cv::Mat, from a file or from bytes in memory. read_png_file checks the
 * kind and size of the file, reads it whole, tests the signature and passes the bytes to
 * decode_png, which makes its own signature and size tests and so also covers callers that bring
 * bytes directly. read_png_file sorts failures into PngFileError kinds and puts a fixed sentence
 * in place of decode_png's reason.
 */
#include "vision/png_image.hpp"

#include <fstream>
#include <iterator>
#include <new>
#include <system_error>

#include <opencv2/imgcodecs.hpp>

#include "vision/opencv_error.hpp"

namespace corvane::vision {

namespace {

constexpr std::string_view png_signature{"\x89PNG\r\n\x1a\n", 8};

PngFileFailure file_failure(PngFileError kind, const std::filesystem::path& path,
                            std::string_view why) {
    return PngFileFailure{kind, "Image " + path.string() + " " + std::string(why)};
}

}  // namespace

bool has_png_signature(std::string_view bytes) {
    // substr stops at the end of the input, so empty or short bytes simply compare unequal.
    return bytes.substr(0, png_signature.size()) == png_signature;
}

common::Result<cv::Mat> decode_png(std::string_view bytes, int imread_flags) {
    if (!has_png_signature(bytes))
        return common::fail("not a PNG image");
    // The limit of 67108864 bytes also keeps the cast to int below from overflowing.
    if (bytes.size() > max_png_file_bytes)
        return common::fail("the PNG image is too large");
    try {
        // The Mat borrows the bytes without copying them; its constructor wants a non-const
        // pointer, but imdecode only reads through it.
        const cv::Mat buffer(1, static_cast<int>(bytes.size()), CV_8UC1,
                             const_cast<char*>(bytes.data()));
        cv::Mat image = cv::imdecode(buffer, imread_flags);
        // imdecode can report a failure as an empty image instead of throwing.
        if (image.empty())
            return common::fail("the PNG image could not be decoded");
        return image;
    } catch (const cv::Exception& error) {
        return common::fail("the PNG image could not be decoded: " + opencv_error_text(error));
    } catch (const std::bad_alloc&) {
        return common::fail("the PNG image could not be decoded: out of memory");
    }
}

common::Result<cv::Mat, PngFileFailure> read_png_file(const std::filesystem::path& path,
                                                      int imread_flags) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status))
        return common::unexpected(file_failure(PngFileError::missing, path, "was not found"));
    if (!std::filesystem::is_regular_file(status))
        return common::unexpected(file_failure(PngFileError::unreadable, path, "is not a file"));
    const auto size = std::filesystem::file_size(path, error);
    if (error)
        return common::unexpected(
            file_failure(PngFileError::unreadable, path, "could not be read"));
    // Checked before reading, so an oversized file is not loaded into memory.
    if (size > max_png_file_bytes)
        return common::unexpected(
            file_failure(PngFileError::unreadable, path, "is too large to be an image"));
    std::string bytes;
    // Catches a failed allocation while the bytes are gathered, since this function must not
    // throw.
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return common::unexpected(
                file_failure(PngFileError::unreadable, path, "could not be read"));
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad())
            return common::unexpected(
                file_failure(PngFileError::unreadable, path, "could not be read"));
    } catch (const std::exception&) {
        return common::unexpected(
            file_failure(PngFileError::unreadable, path, "could not be read"));
    }
    // decode_png would refuse these bytes too, but the caller would then get undecodable instead
    // of not_png.
    if (!has_png_signature(bytes))
        return common::unexpected(file_failure(PngFileError::not_png, path, "is not a PNG image"));
    auto image = decode_png(bytes, imread_flags);
    if (!image)
        return common::unexpected(
            file_failure(PngFileError::undecodable, path, "could not be decoded"));
    return std::move(*image);
}

}  // namespace corvane::vision
