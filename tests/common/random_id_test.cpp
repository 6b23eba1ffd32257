/*
 * Checks version 4 UUID texts, the error path of the byte source and the fixed-width hex of 64-bit
 * numbers. Fixed sources make the expected text exact, while the default source is checked only
 * for shape and for two results that differ.
 */
#include "common/random_id.hpp"

#include <string>

#include <gtest/gtest.h>

#include "support/uuid_shape.hpp"

namespace corvane::common {
namespace {

using test::has_uuid_v4_shape;

// Byte i holds the value i, so the expected text also shows the order in which bytes are printed.
RandomByteSource counting_source() {
    return [](std::span<std::uint8_t> out) -> Result<void> {
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<std::uint8_t>(i);
        return {};
    };
}

RandomByteSource constant_source(std::uint8_t byte) {
    return [byte](std::span<std::uint8_t> out) -> Result<void> {
        for (auto& b : out)
            b = byte;
        return {};
    };
}

TEST(NewUuidV4, SetsVersionAndVariantBitsAndGroupsTheDigits) {
    // Byte 6 keeps its low four bits below the version, so 06 becomes 46; byte 8 keeps its low six
    // below the variant bits 10, so 08 becomes 88.
    EXPECT_EQ(new_uuid_v4(counting_source()).value(), "00010203-0405-4607-8809-0a0b0c0d0e0f");
    EXPECT_EQ(new_uuid_v4(constant_source(0xFF)).value(), "ffffffff-ffff-4fff-bfff-ffffffffffff");
    EXPECT_EQ(new_uuid_v4(constant_source(0x00)).value(), "00000000-0000-4000-8000-000000000000");
    // The shape helper must refuse version 3 and variant c itself, or the test of the kernel
    // source would prove little.
    EXPECT_FALSE(has_uuid_v4_shape("00000000-0000-3000-8000-000000000000"));
    EXPECT_FALSE(has_uuid_v4_shape("00000000-0000-4000-c000-000000000000"));
}

TEST(NewUuidV4, AFailingSourceIsTheError) {
    const RandomByteSource broken = [](std::span<std::uint8_t>) -> Result<void> {
        return fail("no entropy");
    };
    const auto id = new_uuid_v4(broken);
    ASSERT_FALSE(id.has_value());
    EXPECT_EQ(id.error(), "no entropy");
}

TEST(NewUuidV4, TheKernelSourceGivesDistinctWellFormedIds) {
    const auto first = new_uuid_v4();
    const auto second = new_uuid_v4();
    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_TRUE(has_uuid_v4_shape(*first)) << *first;
    EXPECT_TRUE(has_uuid_v4_shape(*second)) << *second;
    EXPECT_NE(*first, *second);
}

TEST(RandomName, SixteenZeroPaddedLowerCaseDigits) {
    EXPECT_EQ(hex16(0), "0000000000000000");
    EXPECT_EQ(hex16(0xABCDEF), "0000000000abcdef");
    EXPECT_EQ(hex16(~std::uint64_t{0}), "ffffffffffffffff");
    const auto a = random_u64();
    const auto b = random_u64();
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace corvane::common
