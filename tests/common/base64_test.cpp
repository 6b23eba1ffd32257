/*
 * Pins the strict decoder and the encoder to fixed texts, then to each other. The decoder accepts
 * one spelling per byte sequence, and the tables fix both what it refuses and the exact message,
 * with the symbol given as a decimal byte value and a zero-based offset. The round trip at the end
 * feeds encoder output to the decoder, so a padding or alphabet mismatch between the two shows up
 * there.
 */
#include "common/base64.hpp"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::common {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

TEST(DecodeBase64Strict, DecodesCanonicalTexts) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"},
        {"Zm9vYmFy", "foobar"},
    };
    for (const auto& [text, expected] : cases) {
        auto decoded = decode_base64_strict(text);
        ASSERT_TRUE(decoded.has_value()) << text << ": " << decoded.error();
        EXPECT_EQ(*decoded, bytes_of(expected)) << text;
    }
    // Covers the last two symbols of the alphabet: "+" is 62, "/" is 63 and "8" is 60, so the bits
    // 111110 111111 1111(00) give fb ff.
    auto all_bits = decode_base64_strict("+/8=");
    ASSERT_TRUE(all_bits.has_value());
    EXPECT_EQ(*all_bits, (Bytes{0xfb, 0xff}));
}

TEST(DecodeBase64Strict, RejectsNonCanonicalTextsWithTheirMessages) {
    // Two symbols carry 12 bits for one byte, so the low four bits of the second must be zero: "g"
    // is 32 (100000) and passes, "h" is 33 (100001) and fails. With three symbols the low two bits
    // must be zero, and "9" is 61 (111101). A single symbol left over, as in "Zm9vY", holds 6 bits
    // and cannot make a byte.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Zm9v!", "Invalid symbol 33, offset 4."},
        {"Zm 9v", "Invalid symbol 32, offset 2."},  // no white space
        {"Zm9v\n", "Invalid symbol 10, offset 4."},
        {"Zm-_", "Invalid symbol 45, offset 2."},  // URL-safe alphabet is not accepted
        {"Zg=a", "Invalid symbol 61, offset 2."},  // "=" out of place
        {"Z=g=", "Invalid symbol 61, offset 1."},
        {"Zm9vY", "Encoded text cannot have a 6-bit remainder."},
        {"Z", "Encoded text cannot have a 6-bit remainder."},
        {"Zh==", "Invalid last symbol 104, offset 1."},  // trailing bits set
        {"Zm9=", "Invalid last symbol 57, offset 2."},
        {"Zg", "Invalid padding"},
        {"Zg=", "Invalid padding"},
        {"Zm8", "Invalid padding"},
        {"Zm9v=", "Invalid padding"},
        {"Zg===", "Invalid padding"},
        {"====", "Invalid padding"},
    };
    for (const auto& [text, message] : cases) {
        auto decoded = decode_base64_strict(text);
        ASSERT_FALSE(decoded.has_value()) << text;
        EXPECT_EQ(decoded.error(), message) << text;
    }
}

TEST(DecodeBase64Strict, ReportsTheByteValueOfNonAsciiSymbols) {
    // The first byte, 0xC3, must be reported as 195; printed through a signed char it would be
    // -61.
    auto decoded = decode_base64_strict("Zm9v\xC3\xA9");
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(), "Invalid symbol 195, offset 4.");
}

}  // namespace
}  // namespace corvane::common

namespace corvane::common {
namespace {

TEST(EncodeBase64, GivesTheRfcVectorsAndTheHighSymbols) {
    // The zero byte needs an explicit length, since a plain literal would end at it and give an
    // empty string.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff", "+/8="},
        {std::string("\0", 1), "AA=="},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(encode_base64(bytes), text) << text;
}

TEST(EncodeBase64, RoundTripsAMebibyteOfRandomBytesAndEveryShortLength) {
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937_64 random(20261214);
    std::string bytes(1 << 20, '\0');
    for (auto& byte : bytes)
        byte = static_cast<char>(random());
    // Sizes 1 to 6 go through each remainder by three twice, and so through each amount of
    // padding. The large size, 1048576, leaves remainder 1 and ends in "==".
    for (const std::size_t size :
         {std::size_t{1} << 20, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4},
          std::size_t{5}, std::size_t{6}}) {
        const std::string_view part(bytes.data(), size);
        const std::string text = encode_base64(part);
        // Padding fills the last group, so the length is a multiple of four.
        EXPECT_EQ(text.size() % 4, 0u);
        auto decoded = decode_base64_strict(text);
        ASSERT_TRUE(decoded.has_value()) << size << ": " << decoded.error();
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), part) << size;
    }
}

}  // namespace
}  // namespace corvane::common
