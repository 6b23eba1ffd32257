/*
 * Feeds built gzip frames to the raw screen capture decoder and checks the pixels or the error
 * that comes out. The decoder looks for a gzip member at offsets up to 65,536, inflates it, reads
 * a 12 or 16 byte header and requires exactly the pixel bytes that width, height and format imply.
 * The implied size is judged before the bulk is inflated, which bounds the memory a false header
 * can claim. An error carries a text and a flag that separates unusable output from a damaged
 * stream.
 */
#include "adb/raw_capture.hpp"

#include <gtest/gtest.h>

#include "capture_frames.hpp"

namespace corvane::adb {
namespace {

using test::RawFrameSpec;

// The pixel format decides both the bytes per pixel and the layout: 1 and 2 give rgba, 3 gives
// three-byte rgb and 5 gives bgra. Offset 65,536 is the last at which a member is found; 65,537 is
// refused further down.
TEST(DecodeRawCapture, GivesExactlyTheGeneratedPixels) {
    const struct {
        const char* name;
        RawFrameSpec spec;
        PixelLayout layout;
    } cases[] = {
        {"format 1, 12-byte header", {.format = 1}, PixelLayout::rgba},
        {"format 1, 16-byte header", {.format = 1, .header_bytes = 16}, PixelLayout::rgba},
        {"format 2 as rgba", {.format = 2}, PixelLayout::rgba},
        {"format 3 as rgb", {.format = 3, .bytes_per_pixel = 3}, PixelLayout::rgb},
        {"format 3, 16-byte header",
         {.format = 3, .header_bytes = 16, .bytes_per_pixel = 3},
         PixelLayout::rgb},
        {"format 5 as bgra", {.format = 5}, PixelLayout::bgra},
        {"junk before the member", {.leading_junk = 300}, PixelLayout::rgba},
        {"member at offset 65,536", {.leading_junk = 65536}, PixelLayout::rgba},
        {"width 16384", {.width = 16384, .height = 1}, PixelLayout::rgba},
        {"level 9", {.level = 9}, PixelLayout::rgba},
        // Fewer pixel bytes than the fourth header word a 16-byte header adds.
        {"one rgb pixel, 12-byte header",
         {.width = 1, .height = 1, .format = 3, .bytes_per_pixel = 3},
         PixelLayout::rgb},
        {"one rgb pixel, 16-byte header",
         {.width = 1, .height = 1, .format = 3, .header_bytes = 16, .bytes_per_pixel = 3},
         PixelLayout::rgb},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = decode_raw_capture(test::raw_frame(c.spec));
        ASSERT_TRUE(image.has_value()) << image.error().text;
        EXPECT_EQ(image->width, c.spec.width);
        EXPECT_EQ(image->height, c.spec.height);
        EXPECT_EQ(image->layout, c.layout);
        // pixels() skips the header, so the pixel bytes alone are compared, copied into a vector
        // to match the generated ones.
        EXPECT_EQ(std::vector<std::uint8_t>(image->pixels().begin(), image->pixels().end()),
                  test::raw_frame_pixels(c.spec));
        // Sized from the header, not from a fixed reserve: a small frame holds little memory.
        EXPECT_LE(image->content.capacity(), image->pixels().size() + 16);
        // Either header form stays in front of its pixels: they are read where they were inflated.
        EXPECT_EQ(image->pixels_offset, c.spec.header_bytes);
    }
}

// What follows the member (a line end, a second member) is not part of the frame.
TEST(DecodeRawCapture, ReadsTheFirstMemberAlone) {
    const std::string frame = test::raw_frame({.header_bytes = 16});
    // Gzip allows members to follow one another, and many readers join their contents; joined
    // here, the frame would be too long and be refused.
    for (const std::string& tail : {std::string("\r\n"), test::gzip_member("more content")}) {
        const auto image = decode_raw_capture(frame + tail);
        ASSERT_TRUE(image.has_value()) << image.error().text;
        EXPECT_EQ(std::vector<std::uint8_t>(image->pixels().begin(), image->pixels().end()),
                  test::raw_frame_pixels({.header_bytes = 16}));
    }
}

TEST(DecodeRawCapture, NamesWhatIsWrongAndWhetherTheOutputItselfWasUnusable) {
    // The default frame is 4x3 with a 12-byte header: 12 + 48 = 60 bytes. One extra byte makes 61,
    // which is 13 above the 48 pixel bytes and fits neither a 12 nor a 16 byte header; one missing
    // byte makes 59.
    const std::string frame = test::raw_frame({});
    // The flag is false for a stream that begins as gzip but turns out broken, and true when the
    // content inflates yet is not a usable frame, or when there is no gzip member to read.
    const struct {
        const char* name;
        std::string input;
        std::string error;
        bool output_failure;
    } cases[] = {
        {"13 bytes over", test::raw_frame({.extra_bytes = 1}), "raw capture has 61 bytes for 4x3",
         true},
        {"15 bytes over", test::raw_frame({.extra_bytes = 3}), "raw capture has 63 bytes for 4x3",
         true},
        {"17 bytes over", test::raw_frame({.header_bytes = 16, .extra_bytes = 1}),
         "raw capture has 65 bytes for 4x3", true},
        {"fewer bytes than pixels", test::raw_frame({.extra_bytes = -1}),
         "raw capture has 59 bytes for 4x3", true},
        {"header only", test::gzip_member(test::raw_frame_content({.extra_bytes = -48})),
         "raw capture has 12 bytes for 4x3", true},
        {"format 4", test::raw_frame({.format = 4, .bytes_per_pixel = 2}),
         "raw capture pixel format 4 is not supported", true},
        {"format 6", test::raw_frame({.format = 6}), "raw capture pixel format 6 is not supported",
         true},
        {"format 0", test::raw_frame({.format = 0}), "raw capture pixel format 0 is not supported",
         true},
        {"width 0", test::raw_frame({.width = 0}), "raw capture size 0x3 is implausible", true},
        {"width 16385", test::raw_frame({.width = 16385, .height = 1}),
         "raw capture size 16385x1 is implausible", true},
        {"height 16385", test::raw_frame({.width = 1, .height = 16385}),
         "raw capture size 1x16385 is implausible", true},
        {"11 bytes", test::gzip_member(test::raw_frame_content({}).substr(0, 11)),
         "raw capture header is truncated", true},
        {"empty content", test::gzip_member(""), "raw capture header is truncated", true},
        {"no output", "", "raw capture returned no gzip stream", true},
        {"text only", "screencap: not found\n", "raw capture returned no gzip stream", true},
        {"member at offset 65,537", test::raw_frame({.leading_junk = 65537}),
         "raw capture returned no gzip stream", true},
        {"corrupt CRC", test::damaged_gzip(frame, test::GzipDamage::crc),
         "raw capture is not intact: incorrect data check", false},
        {"corrupt size", test::damaged_gzip(frame, test::GzipDamage::size),
         "raw capture is not intact: incorrect length check", false},
        {"cut short", test::damaged_gzip(frame, test::GzipDamage::cut),
         "raw capture is not intact: unexpected end of gzip stream", false},
        {"trailer missing", frame.substr(0, frame.size() - 8),
         "raw capture is not intact: unexpected end of gzip stream", false},
        {"bad deflate data", std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03\xff\xff\xff\xff", 14),
         "raw capture is not intact: invalid block type", false},
    };
    // The last 8 bytes of a gzip member hold the CRC and the length, so cutting them leaves
    // complete pixels that must still be refused. In the bad deflate case, the 0xff after the
    // ten-byte gzip header sets the block type bits to 3, which deflate reserves.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = decode_raw_capture(c.input);
        ASSERT_FALSE(image.has_value());
        EXPECT_EQ(image.error().text, c.error);
        EXPECT_EQ(image.error().output_failure, c.output_failure);
    }
}

// Streams that inflate far beyond what their header implies are refused from the header, or once
// the implied size is passed, without inflating the rest.
TEST(DecodeRawCapture, StopsReadingPastTheSizeItsHeaderImplies) {
    // 8192 x 8193 is 67,117,056 pixels, 8192 above 2^26. For 1080 x 2400 the most that can be
    // valid is 1080 x 2400 x 4 = 10,368,000 pixel bytes plus a 16-byte header, 10,368,016; the
    // message says "more than" that instead of giving a total because reading stops there.
    const struct {
        const char* name;
        std::string input;
        std::string error;
    } cases[] = {
        {"header of 16384x16384", test::oversized_raw_frame(16384, 16384, 1 << 20),
         "raw capture size 16384x16384 is implausible"},
        {"header of 8192x8193, just past the inflate limit",
         test::oversized_raw_frame(8192, 8193, 4096), "raw capture size 8192x8193 is implausible"},
        {"payload past the implied size",
         test::oversized_raw_frame(1080, 2400, raw_capture_max_bytes + 4096),
         "raw capture has more than 10368016 bytes for 1080x2400"},
        {"payload of the header's size and a little more",
         test::oversized_raw_frame(1080, 2400, 1080 * 2400 * 4 + 16 + 5000),
         "raw capture has more than 10368016 bytes for 1080x2400"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = decode_raw_capture(c.input);
        ASSERT_FALSE(image.has_value());
        EXPECT_EQ(image.error().text, c.error);
        // The fault here lies in the size and not in a damaged stream, so the flag is true even
        // where inflating was broken off.
        EXPECT_TRUE(image.error().output_failure);
    }
}

}  // namespace
}  // namespace corvane::adb
