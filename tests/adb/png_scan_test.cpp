/*
 * Checks the scan that finds a whole PNG inside captured output, and the helpers around it:
 * reading the size, judging whether it is plausible and undoing CR LF damage. The scan looks for
 * the signature at offsets up to 65,536, checks the chunks that follow and returns a view into the
 * input that ends with IEND. Many bad inputs are a small valid image with one flaw put in, so a
 * refusal points at the rule that was broken.
 */
#include "adb/png_scan.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "adb/crlf_repair.hpp"
#include "capture_frames.hpp"

namespace corvane::adb {
namespace {

using test::PngBuilder;
using test::PngChunk;

const std::string clean_png = PngBuilder::image(5, 4).bytes();

// Builds a new image on each call, so an edit does not carry over to another case or to clean_png.
PngBuilder edited(const std::function<void(PngBuilder&)>& edit) {
    PngBuilder builder = PngBuilder::image(5, 4);
    edit(builder);
    return builder;
}

struct FoundCase {
    const char* name;
    std::string input;
    std::size_t offset;  // where the PNG must start
    std::string png;     // the bytes it must be
};

TEST(FindCompletePng, DelimitsTheFirstCompletePng) {
    const std::string with_text = PngBuilder::image(2, 2, 9).bytes();
    const FoundCase cases[] = {
        {"clean", clean_png, 0, clean_png},
        {"bytes after IEND", clean_png + "\r\ntrailing junk", 0, clean_png},
        {"text before the signature", "WARNING: linker: banner\n" + clean_png, 24, clean_png},
        {"signature at the window's end", std::string(65536, 'x') + clean_png, 65536, clean_png},
        {"ancillary chunks", edited([](PngBuilder& b) {
                                 b.insert(1, {"tEXt", "k\0v", {}, {}});
                             }).bytes(),
         0, edited([](PngBuilder& b) {
                b.insert(1, {"tEXt", "k\0v", {}, {}});
            }).bytes()},
        {"a second PNG after the first", clean_png + with_text, 0, clean_png},
    };
    for (const FoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = find_complete_png(c.input);
        ASSERT_TRUE(found.has_value());
        // The pointer difference is meaningful because the result points into c.input, which must
        // therefore outlive it.
        EXPECT_EQ(found->data() - c.input.data(), static_cast<std::ptrdiff_t>(c.offset));
        EXPECT_EQ(*found, c.png);
    }
}

TEST(FindCompletePng, RefusesWhatIsNotAWholeIntactPng) {
    const std::size_t idat = PngBuilder::image(5, 4).index_of("IDAT");
    // A length of 0xFFFFFFF8 plus the 12 bytes of length, type and CRC fields wraps to 4 in 32
    // bits, so a bounds check done with 32-bit sums would let it through. Sides of 2^31 are
    // refused because PNG allows at most 2^31 - 1.
    const struct {
        const char* name;
        std::string input;
    } cases[] = {
        {"empty", ""},
        {"signature past the window", std::string(65537, 'x') + clean_png},
        {"15 bytes from the signature", clean_png.substr(0, 15)},
        {"first chunk not IHDR", edited([](PngBuilder& b) {
                                     b.insert(0, {"tEXt", "a", {}, {}});
                                 }).bytes()},
        {"IHDR of 12 bytes", edited([](PngBuilder& b) { b.chunks[0].data.pop_back(); }).bytes()},
        {"width 0", edited([](PngBuilder& b) { b.chunks[0] = test::ihdr_chunk(0, 4); }).bytes()},
        {"height 0", edited([](PngBuilder& b) { b.chunks[0] = test::ihdr_chunk(5, 0); }).bytes()},
        {"width 2^31",
         edited([](PngBuilder& b) { b.chunks[0] = test::ihdr_chunk(0x80000000u, 4); }).bytes()},
        {"height 2^31",
         edited([](PngBuilder& b) { b.chunks[0] = test::ihdr_chunk(5, 0x80000000u); }).bytes()},
        {"second IHDR", edited([](PngBuilder& b) { b.insert(1, test::ihdr_chunk(5, 4)); }).bytes()},
        {"digit in a type", edited([](PngBuilder& b) {
                                b.insert(1, {"tEX1", "a", {}, {}});
                            }).bytes()},
        {"wrong CRC", edited([&](PngBuilder& b) { b.chunks[idat].crc = 0x12345678u; }).bytes()},
        {"length past the end",
         edited([&](PngBuilder& b) { b.chunks[idat].length = 1u << 20; }).bytes()},
        {"length near 2^32",
         edited([&](PngBuilder& b) { b.chunks[idat].length = 0xFFFFFFF8u; }).bytes()},
        {"only empty IDATs", edited([&](PngBuilder& b) {
                                 // Emptying the image data and adding a second empty chunk shows
                                 // that the presence of IDAT is not enough: some data must be
                                 // there.
                                 b.chunks[idat].data.clear();
                                 b.insert(idat, {"IDAT", "", {}, {}});
                             }).bytes()},
        {"IEND with data", edited([](PngBuilder& b) { b.chunks.back().data = "x"; }).bytes()},
        {"no IEND", edited([](PngBuilder& b) { b.chunks.pop_back(); }).bytes()},
        {"cut inside IEND", clean_png.substr(0, clean_png.size() - 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(find_complete_png(c.input).has_value());
    }
}

TEST(PngSize, ReadsTheIhdrFields) {
    // 1080 fills two bytes, 0x0438, so a field read in the wrong byte order gives a different
    // number.
    const std::string png = PngBuilder::image(1080, 3).bytes();
    EXPECT_EQ(png_size(png).width, 1080u);
    EXPECT_EQ(png_size(png).height, 3u);
}

// The bounds themselves are accepted: 16384 x 4096 is exactly 2^26 = 67,108,864 pixels. One more
// row gives 67,125,248 and fails, as does 8193 x 8192 with 67,117,056, although both its sides are
// in range.
TEST(PlausibleScreenshotSize, RefusesSidesAbove16384AndMoreThan2To26Pixels) {
    const struct {
        std::uint32_t width, height;
        bool plausible;
    } cases[] = {
        {1080, 2400, true},    {1, 1, true},           {16384, 4096, true},  {4096, 16384, true},
        {16385, 1, false},     {1, 16385, false},      {16384, 4097, false}, {8193, 8192, false},
        {30000, 30000, false}, {0x7fffffff, 1, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plausible_screenshot_size({c.width, c.height}), c.plausible)
            << c.width << "x" << c.height;
    }
}

// What has been written is not scanned again: CR CR LF becomes CR LF, not LF. This lets damage to
// a genuine CR LF be undone exactly, as the PNG signature in the last check needs.
TEST(CrlfToLf, RemovesOnlyTheCarriageReturnBeforeALineFeed) {
    const struct {
        std::string input, output;
    } cases[] = {
        {"", ""},           {"a\r\nb", "a\nb"},   {"\r\r\n", "\r\n"},
        {"\r", "\r"},       {"a\rb\n", "a\rb\n"}, {"\r\n\r\n", "\n\n"},
        {"end\r", "end\r"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(crlf_to_lf(c.input), c.output) << testing::PrintToString(c.input);
    EXPECT_EQ(crlf_to_lf(test::crlf_damage(clean_png)), clean_png);
}

}  // namespace
}  // namespace corvane::adb
