// The picture size of an H.264 SPS, over the units libx264 writes for each profile the devices
// use, and over units cut short or missing.

#include "scrcpy/h264_sps.hpp"

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/h264_clip/h264_clip.hpp"

namespace corvane::scrcpy {
namespace {

// Turns hex pairs parted by white space into bytes; empty text gives none. std::stoul throws on a
// pair that isn't hex, so a slip in the table fails the test.
std::vector<std::uint8_t> from_hex(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    std::istringstream in(text);
    for (std::string pair; in >> pair;)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
    return bytes;
}

// H.264 codes pictures in blocks of 16 pixels, so a side of 1080 is coded as 1088 and the SPS
// crops 8 away. The expected sizes are those after cropping.
TEST(H264PictureSize, OneTableOfUnitsAndTheirSizes) {
    struct Case {
        const char* name;
        std::string annex_b;
        std::optional<PictureSize> size;
    };
    // The leading space keeps the first pair apart from the unit this is appended to; without it
    // "96" and "00" would run together.
    const std::string pps = " 00 00 00 01 68 EB E3 CB 22 C0";
    const Case cases[] = {
        {"High 1080x2400, width cropped",
         "00 00 00 01 67 64 00 32 AC D9 40 44 01 2D E5 F0 11 00 00 03 00 01 00 00 03 00 3C 0F 18 "
         "31 96" +
             pps,
         PictureSize{1080, 2400}},
        {"Main 2400x1080, height cropped, three-byte start code",
         "00 00 01 67 4D 40 32 EC A0 12 C0 44 FC B8 08 80 00 00 03 00 80 00 00 1E 07 8C 18 CB" +
             pps,
         PictureSize{2400, 1080}},
        {"Baseline 360x800 after the PPS",
         pps + " 00 00 00 01 67 42 C0 1E D9 01 70 65 E5 F0 11 00 00 03 00 01 00 00 03 00 3C 0F 16 "
               "2E 48",
         PictureSize{360, 800}},
        {"High 4:4:4 720x1280",
         "00 00 00 01 67 F4 00 1F 91 9B 28 16 81 43 60 22 00 00 03 00 02 00 00 03 00 78 1E 30 63 "
         "2C",
         PictureSize{720, 1280}},
        {"cut short", "00 00 00 01 67 64 00 32 AC D9", std::nullopt},
        {"no SPS", pps, std::nullopt},
        {"no start code", "67 42 C0 1E D9 01 70 65 E5 F0 11", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = from_hex(c.annex_b);
        EXPECT_EQ(h264_picture_size(bytes), c.size);
    }
}

// Here the SPS comes from a generated clip, and the expected size is the one the clip was asked
// for.
TEST(H264PictureSize, TheConfigurationOfARealClip) {
    const auto clip = test::make_h264_clip(1, 1080, 2400, 30, 1);
    EXPECT_EQ(h264_picture_size(clip.config), (PictureSize{1080, 2400}));
}

}  // namespace
}  // namespace corvane::scrcpy
