// The file around the stream: sizes, the gzip magic, zlib's checks and what follows the member.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game_profile/nrbf/decoder.hpp"
#include "game_profile/nrbf/save_cases.hpp"

namespace corvane::game_profile::nrbf {
namespace {

using test::gzip_member;
using test::NrbfBuilder;

// Takes the whole path, gzip layer first and records second, and folds success into a plain word
// so that one table column can expect either result.
std::string file_outcome(const std::string& file) {
    const auto decoded = decode_player_save(file);
    return decoded ? "decodes" : decoded.error();
}

// A save whose content is exactly `size` bytes: the root's one string member padded to fit.
std::string content_of_size(std::size_t size) {
    const auto build = [](std::size_t pad) {
        return test::player_save(
            {test::typed_member("pad", test::BinaryType::string)},
            [pad](NrbfBuilder& b) { b.object_string(2, std::string(pad, 'p')); });
    };
    // Paddings from 2^21 to 2^28 - 1 bytes take a 4-byte length prefix.
    const std::size_t overhead = build(1u << 21).size() - (1u << 21);
    // Everything except the padding has a constant size while the length prefix stays at 4 bytes,
    // so one trial build gives the overhead. For 16,777,216 the padding ends just under 2^24,
    // inside that range.
    return build(size - overhead);
}

TEST(SaveFile, CompressedInput) {
    // Exactly 16 * 1024 * 1024 bytes, the largest file the size check lets through, so the error
    // comes from inflating. One more byte and the size check answers first.
    std::string garbage(16'777'216, 'x');
    garbage[0] = '\x1F';
    garbage[1] = '\x8B';
    const std::string small = gzip_member(test::small_player_save());
    std::string bad_crc = small;
    // A gzip member ends in a 4-byte CRC and a 4-byte length, both little-endian. Eight from the
    // end is the CRC's lowest byte, and the last byte is the length's highest.
    bad_crc[bad_crc.size() - 8] ^= 0x01;
    std::string bad_length = small;
    bad_length[bad_length.size() - 1] ^= 0x01;
    // Cutting 12 bytes removes the 8-byte trailer and 4 bytes of deflate data; cutting 3 leaves a
    // partial trailer. A whole member followed by anything, even one zero byte, gets the
    // trailing-data error instead.
    const struct {
        const char* name;
        std::string file;
        std::string expected;
    } rows[] = {
        {"16 MiB starting 1F 8B then garbage", garbage,
         "Save gzip stream is incomplete or corrupt"},
        {"16 MiB + 1", garbage + "x", "Compressed save exceeds 16 MiB"},
        {"no byte", "", "Expected gzip-compressed playerInfo.dat"},
        {"one byte", "\x1F", "Expected gzip-compressed playerInfo.dat"},
        {"a zip archive", "PK\x03\x04 not gzip", "Expected gzip-compressed playerInfo.dat"},
        {"CRC changed", bad_crc, "Save gzip stream is incomplete or corrupt"},
        {"length trailer changed", bad_length, "Save gzip stream is incomplete or corrupt"},
        {"cut inside the deflate data", small.substr(0, small.size() - 12),
         "Save gzip stream is incomplete or corrupt"},
        {"cut inside the trailer", small.substr(0, small.size() - 3),
         "Save gzip stream is incomplete or corrupt"},
        {"a second member", small + small, "Trailing compressed save data"},
        {"one stray byte", small + std::string(1, '\0'), "Trailing compressed save data"},
        {"empty content", gzip_member(""), "Truncated save record at byte 0"},
        {"the small save", small, "decodes"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(file_outcome(row.file), row.expected);
    }
}

TEST(SaveFile, DecodedSizeLimit) {
    const std::string exact = content_of_size(16'777'216);
    ASSERT_EQ(exact.size(), 16'777'216u);
    // A long run of one letter compresses to far less than 16 MiB, so only the limit on decoded
    // bytes is in play here.
    const auto decoded = decode_player_save(gzip_member(exact, 1));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->decoded_bytes, 16'777'216u);

    const std::string over = content_of_size(16'777'217);
    ASSERT_EQ(over.size(), 16'777'217u);
    EXPECT_EQ(file_outcome(gzip_member(over, 1)), "Decoded save exceeds 16 MiB");
}

}  // namespace
}  // namespace corvane::game_profile::nrbf
