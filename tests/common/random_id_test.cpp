#include "common/random_id.hpp"

#include <regex>

#include <gtest/gtest.h>

namespace corvane::common {
namespace {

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
    EXPECT_EQ(new_uuid_v4(counting_source()).value(), "00010203-0405-4607-8809-0a0b0c0d0e0f");
    EXPECT_EQ(new_uuid_v4(constant_source(0xFF)).value(), "ffffffff-ffff-4fff-bfff-ffffffffffff");
    EXPECT_EQ(new_uuid_v4(constant_source(0x00)).value(), "00000000-0000-4000-8000-000000000000");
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
    const std::regex shape("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    const auto first = new_uuid_v4();
    const auto second = new_uuid_v4();
    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_TRUE(std::regex_match(*first, shape)) << *first;
    EXPECT_TRUE(std::regex_match(*second, shape)) << *second;
    EXPECT_NE(*first, *second);
}

}  // namespace
}  // namespace corvane::common
