// The generators must write real files: a PNG that a real decoder reads back pixel for pixel.

#include "capture_frames.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

namespace corvane::test {
namespace {

// IMREAD_UNCHANGED keeps the alpha channel, which the default mode would drop. Undecodable bytes
// give an empty Mat, not an exception.
cv::Mat decode(const std::string& bytes) {
    const std::vector<uchar> buffer(bytes.begin(), bytes.end());
    return cv::imdecode(buffer, cv::IMREAD_UNCHANGED);
}

// Width and height differ, so swapping them would show. The size and channel checks are ASSERTs
// because the loop reads pixels by these numbers.
TEST(PngBuilderTest, BuiltPngDecodesToItsPixels) {
    const std::vector<std::uint8_t> rgba = pattern_pixels(7, 5, 4, 3);
    const cv::Mat image = decode(PngBuilder::image_of(7, 5, rgba).bytes());
    ASSERT_FALSE(image.empty());
    ASSERT_EQ(image.cols, 7);
    ASSERT_EQ(image.rows, 5);
    ASSERT_EQ(image.channels(), 4);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            const auto& bgra = image.at<cv::Vec4b>(y, x);
            const std::uint8_t* expected = &rgba[(static_cast<std::size_t>(y) * 7 + x) * 4];
            // OpenCV stores BGRA and the builder takes RGBA, so red and blue change places.
            EXPECT_EQ(bgra[2], expected[0]);
            EXPECT_EQ(bgra[1], expected[1]);
            EXPECT_EQ(bgra[0], expected[2]);
            EXPECT_EQ(bgra[3], expected[3]);
        }
}

TEST(PngBuilderTest, AnAncillaryChunkKeepsTheFileReadable) {
    PngBuilder builder = PngBuilder::image(3, 2);
    // Index 1 puts the chunk between IHDR and IDAT. The explicit length of 12 is needed because
    // the text contains a NUL.
    builder.insert(1, {"tEXt", std::string("Comment\0a\r\nb", 12), std::nullopt, std::nullopt});
    EXPECT_FALSE(decode(builder.bytes()).empty());
}

TEST(PngBuilderTest, CrlfDamageAddsACarriageReturnBeforeEveryLineFeed) {
    EXPECT_EQ(crlf_damage(std::string("a\nb\r\n\n", 6)), std::string("a\r\nb\r\r\n\r\n", 9));
}

}  // namespace
}  // namespace corvane::test
