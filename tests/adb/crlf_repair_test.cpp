/*
 * Checks that crlf_to_lf drops one carriage return per line feed, also in binary data: the 11
 * bytes with a null become 9.
 */
#include "adb/crlf_repair.hpp"

#include <gtest/gtest.h>

namespace corvane::adb {
namespace {

TEST(CrlfToLf, DropsOnlyACarriageReturnBeforeALineFeed) {
    EXPECT_EQ(crlf_to_lf("\r\r\n"), "\r\n");
    EXPECT_EQ(crlf_to_lf("a\r"), "a\r");
    EXPECT_EQ(crlf_to_lf("\rA"), "\rA");
    EXPECT_EQ(crlf_to_lf(std::string_view("\x89PNG\r\r\n\x1a\r\n\0", 11)),
              std::string("\x89PNG\r\n\x1a\n\0", 9));
    EXPECT_EQ(crlf_to_lf(""), "");
}

}  // namespace
}  // namespace corvane::adb
