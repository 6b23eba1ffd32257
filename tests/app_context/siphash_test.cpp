/*
 * Checks the SipHash functions against known answers for 64-bit and 128-bit output, using one
 * fixed key and messages of counted bytes from reference_message. The vectors use 2 and 4 rounds;
 * a last test checks that the round counts and the key both affect the result.
 */
#include "app_context/siphash.hpp"

#include <array>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace corvane::app_context {
namespace {

// The algorithm's published vectors: key 00..0f, message 00..n-1.
constexpr SipHashKey kReferenceKey{0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull};

// The bytes are 0, 1, 2 and so on, so every non-empty message starts with a zero byte; the length
// has to come from the string's size, not from a terminator.
std::string reference_message(std::size_t n) {
    std::string m;
    for (std::size_t i = 0; i < n; ++i)
        m += static_cast<char>(i);
    return m;
}

TEST(SipHash, TwoFourMatchesTheReferenceVectors64) {
    constexpr std::array<std::uint64_t, 17> expected = {
        0x726fdb47dd0e0e31ull, 0x74f839c593dc67fdull, 0x0d6c8009d9a94f5aull, 0x85676696d7fb7e2dull,
        0xcf2794e0277187b7ull, 0x18765564cd99a68dull, 0xcbc9466e58fee3ceull, 0xab0200f58b01d137ull,
        0x93f5f5799a932462ull, 0x9e0082df0ba9e4b0ull, 0x7a5dbbc594ddb9f3ull, 0xf4b32f46226bada7ull,
        0x751e8fbc860ee5fbull, 0x14ea5627c0843d90ull, 0xf723ca908e7af2eeull, 0xa129ca6149be45e5ull,
        0x3f2acc7f57c29bdbull,
    };
    // The index is also the message length. Lengths 0 to 16 cover the empty message, partial
    // blocks, exactly one 8-byte block at 8 and exactly two at 16.
    for (std::size_t n = 0; n < expected.size(); ++n)
        EXPECT_EQ(siphash_64(kReferenceKey, reference_message(n), 2, 4), expected[n]) << n;
    // The last of the 64 vectors: a message of 63 bytes, seven full blocks and a partial one.
    EXPECT_EQ(siphash_64(kReferenceKey, reference_message(63), 2, 4), 0x958a324ceb064572ull);
}

TEST(SipHash, TwoFourMatchesTheReferenceVectors128) {
    using Bytes = std::array<std::uint8_t, 16>;
    const std::array<Bytes, 6> expected = {{
        {0xa3, 0x81, 0x7f, 0x04, 0xba, 0x25, 0xa8, 0xe6, 0x6d, 0xf6, 0x72, 0x14, 0xc7, 0x55, 0x02,
         0x93},
        {0xda, 0x87, 0xc1, 0xd8, 0x6b, 0x99, 0xaf, 0x44, 0x34, 0x76, 0x59, 0x11, 0x9b, 0x22, 0xfc,
         0x45},
        {0x81, 0x77, 0x22, 0x8d, 0xa4, 0xa4, 0x5d, 0xc7, 0xfc, 0xa3, 0x8b, 0xde, 0xf6, 0x0a, 0xff,
         0xe4},
        {0x9c, 0x70, 0xb6, 0x0c, 0x52, 0x67, 0xa9, 0x4e, 0x5f, 0x33, 0xb6, 0xb0, 0x29, 0x85, 0xed,
         0x51},
        {0xf8, 0x81, 0x64, 0xc1, 0x2d, 0x9c, 0x8f, 0xaf, 0x7d, 0x0f, 0x6e, 0x7c, 0x7b, 0xcd, 0x55,
         0x79},
        {0x13, 0x68, 0x87, 0x59, 0x80, 0x77, 0x6f, 0x88, 0x54, 0x52, 0x7a, 0x07, 0x69, 0x0e, 0x96,
         0x27},
    }};
    for (std::size_t n = 0; n < expected.size(); ++n) {
        // The vectors are byte strings but the function returns two 64-bit words, so the words are
        // unpacked before comparing.
        SipHash128 h = siphash_128(kReferenceKey, reference_message(n), 2, 4);
        Bytes got{};
        // Each word is written lowest byte first, with first filling bytes 0 to 7 and second bytes
        // 8 to 15. For the empty message first must be 0xe6a825ba047f81a3, which unpacks to a3 81
        // 7f 04 and so on. Shifting makes this independent of the machine's byte order.
        for (int i = 0; i < 8; ++i) {
            got[i] = static_cast<std::uint8_t>(h.first >> (8 * i));
            got[8 + i] = static_cast<std::uint8_t>(h.second >> (8 * i));
        }
        EXPECT_EQ(got, expected[n]) << n;
    }
}

TEST(SipHash, RoundCountsChangeTheOutput) {
    // 1-3 is the same code with other counts: it must differ from 2-4 and from itself keyed apart.
    const std::string m = "/index.html";
    EXPECT_NE(siphash_128(kReferenceKey, m, 1, 3).first, siphash_128(kReferenceKey, m, 2, 4).first);
    // These keys differ in their second word alone, so an implementation that ignored that half
    // would fail here.
    EXPECT_NE(siphash_128({0, 1}, m, 1, 3).first, siphash_128({0, 2}, m, 1, 3).first);
}

}  // namespace
}  // namespace corvane::app_context
