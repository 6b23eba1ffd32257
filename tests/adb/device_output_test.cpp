/*
 * Pins the small text functions that turn raw device output into sizes, package names, bounds and
 * integers, and that build input arguments. They are pure functions of their arguments, so the
 * tests need no device and no setup. Parsers signal bad text with an empty optional, whereas the
 * splitting and filtering functions return lists that may be empty. The byte-level line ending
 * case matters for binary output such as PNG data.
 */
#include "adb/device_output.hpp"

#include <gtest/gtest.h>

namespace corvane::adb {
namespace {

using Size = std::optional<std::pair<std::int32_t, std::int32_t>>;
using Texts = std::vector<std::string>;
using Views = std::vector<std::string_view>;

// The first usable line from the bottom wins, so an override beats the physical size, but
// "Override size: abc" or a negative width falls back to 1080x2400. A bare size without its label
// gives nothing, and neither does a zero side.
TEST(ParseWmSize, ReadsFromTheLastLineUp) {
    struct Case {
        const char* output;
        Size size;
    } cases[] = {
        {"Physical size: 1080x2400", Size({1080, 2400})},
        {"Physical size: 1080x2400\nOverride size: 720x1280\n", Size({720, 1280})},
        {"Physical size: 1080x2400\r\nOverride size: 720x1280\r\n", Size({720, 1280})},
        {"Physical size: 1080 x 2400", std::nullopt},
        {"Physical size: 0x2400", std::nullopt},
        {"Physical size: 1080X2400", std::nullopt},
        {"Physical size: 1080x2400\nOverride size: abc", Size({1080, 2400})},
        {"Physical size: 1080x2400\nOverride size: -720x1280", Size({1080, 2400})},
        {"Physical size: +1080x2400", Size({1080, 2400})},
        {"Physical size: 99999999999x2400", std::nullopt},
        {"1080x2400", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_wm_size(c.output), c.size) << c.output;
}

TEST(DeviceOutput, SizePartsPackagesOutputsAndArguments) {
    // The split is on lower-case x alone and keeps empty pieces: "x" gives two, while 1080X2400
    // stays whole.
    EXPECT_EQ(size_parts("720x1280"), (Views{"720", "1280"}));
    EXPECT_EQ(size_parts("x"), (Views{"", ""}));
    EXPECT_EQ(size_parts("1080X2400"), (Views{"1080X2400"}));
    EXPECT_EQ(size_parts("1x2x3"), (Views{"1", "2", "3"}));

    // The prefix must start the line, so the entry with a leading blank is dropped. Trailing
    // blanks go, and a bare "package:" yields an empty name.
    const auto names = installed_packages(
        " package:com.example\npackage:com.example.app  \r\npackage:\nPackage:x\n"
        "package:com.Example.App\n");
    EXPECT_EQ(names, (Texts{"com.example.app", "", "com.Example.App"}));
    // Matching ignores case, also beyond ASCII, but returns names as they were spelled.
    EXPECT_EQ(matching_packages(names, "example"), (Texts{"com.example.app", "com.Example.App"}));
    EXPECT_EQ(matching_packages(names, ""), names);
    EXPECT_EQ(matching_packages({"COM.GAME.ÉTÉ"}, "été"), (Texts{"COM.GAME.ÉTÉ"}));

    EXPECT_EQ(nonempty_outputs("", "err"), (Views{"err"}));
    EXPECT_EQ(nonempty_outputs("", ""), (Views{}));
    EXPECT_EQ(nonempty_outputs(" ", ""), (Views{" "}));
    EXPECT_EQ(nonempty_outputs("out", "err"), (Views{"out", "err"}));
    EXPECT_EQ(input_command_args("swipe", {"1", "2", "3", "4", "-5"}),
              (Texts{"swipe", "1", "2", "3", "4", "-5"}));
}

// One carriage return goes per line feed, in a single pass: two before a line feed leave one.
TEST(CrlfToLf, DropsOnlyACarriageReturnBeforeALineFeed) {
    EXPECT_EQ(crlf_to_lf("\r\r\n"), "\r\n");
    EXPECT_EQ(crlf_to_lf("a\r"), "a\r");
    EXPECT_EQ(crlf_to_lf("\rA"), "\rA");
    // The explicit length keeps the final zero byte in the input. Two carriage returns are
    // removed, so 11 bytes become 9.
    EXPECT_EQ(crlf_to_lf(std::string_view("\x89PNG\r\r\n\x1a\r\n\0", 11)),
              std::string("\x89PNG\r\n\x1a\n\0", 9));
    EXPECT_EQ(crlf_to_lf(""), "");
}

// The count of numbers isn't checked: three pass, and empty brackets give an empty list, not a
// failure. One bad piece, even a blank before a number, rejects the whole text.
TEST(BoundsNumbers, ReadsEveryPieceOrFailsAsAWhole) {
    using Numbers = std::optional<std::vector<std::int32_t>>;
    struct Case {
        const char* text;
        Numbers numbers;
    } cases[] = {
        {"[0,84][1080,2274]", Numbers({0, 84, 1080, 2274})},
        {"[0, 84][1080,2274]", std::nullopt},
        {"[0,84][1080,22740000000]", std::nullopt},
        {"[-5,0][10,10]", Numbers({-5, 0, 10, 10})},
        {"[2147483647,-2147483648]", Numbers({2147483647, -2147483648})},
        {"[2147483648,0]", std::nullopt},
        {"", Numbers(std::vector<std::int32_t>{})},
        {"[][]", Numbers(std::vector<std::int32_t>{})},
        {"[1,2,3]", Numbers({1, 2, 3})},
        {"[a,1]", std::nullopt},
        {"[+-1,1]", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bounds_numbers(c.text), c.numbers) << c.text;
}

TEST(DeviceOutput, SignedI32) {
    EXPECT_EQ(parse_i32("0"), 0);
    EXPECT_EQ(parse_i32("+5"), 5);
    // Written as a subtraction because the literal 2147483648 doesn't fit a 32-bit int.
    EXPECT_EQ(parse_i32("-2147483648"), -2147483647 - 1);
    EXPECT_EQ(parse_i32("2147483647"), 2147483647);
    for (const char* bad : {"", "+", "-", "2147483648", "-2147483649", " 5", "5 ", "1e3", "--5",
                            "99999999999999999999"})
        EXPECT_EQ(parse_i32(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace corvane::adb
