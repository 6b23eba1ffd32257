/*
 * Checks the small text helpers: keys for names, strict decimal parsing, splitting into lines and
 * tab fields, and hex output. The parsers give nullopt unless they can take the whole text. The
 * splitters return string views, so the text they were given must outlive the result.
 */
#include "common/text.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::common {
namespace {

using Views = std::vector<std::string_view>;

// Different spellings of a name meet at one key. Non-ASCII letters are dropped, not folded to a
// base letter, so the third text loses both accented letters and leaves ncode7.
TEST(NameKey, KeepsPercentDigitsAndLowerCasedAsciiLetters) {
    EXPECT_EQ(name_key("Attack Speed +5%"), "attackspeed5%");
    EXPECT_EQ(name_key("Crit. Chance"), "critchance");
    EXPECT_EQ(name_key("\xC3\x9Cn\xC3\xAF"
                       "code 7"),
              "ncode7");
    EXPECT_EQ(name_key(""), "");
    EXPECT_EQ(name_key("attack-speed"), name_key("Attack Speed"));
}

TEST(ParseDecimal, DigitsWithAnOptionalSignAndNothingElse) {
    using U = std::optional<std::uint64_t>;
    const std::vector<std::pair<std::string, U>> unsigned_cases = {
        {"0", 0},
        {"+250", 250},
        {"007", 7},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-5", std::nullopt},
        {"+-5", std::nullopt},
        {"++5", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"5\r", std::nullopt},
        {"1,234", std::nullopt},
        {"\xD9\xA3", std::nullopt},  // an Arabic-Indic three is no ASCII digit
    };
    for (const auto& [text, expected] : unsigned_cases)
        EXPECT_EQ(parse_u64(text), expected) << text;

    using I = std::optional<std::int64_t>;
    // The negative side reaches one further than the positive, so -9223372036854775808 must parse
    // although its digits alone overflow.
    const std::vector<std::pair<std::string, I>> signed_cases = {
        {"-5", -5},
        {"+5", 5},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"-", std::nullopt},
        {"+-5", std::nullopt},
        {"--5", std::nullopt},
        {"x50", std::nullopt},
    };
    for (const auto& [text, expected] : signed_cases)
        EXPECT_EQ(parse_i64(text), expected) << text;
}

TEST(ParseDecimal, SignedI32) {
    EXPECT_EQ(parse_i32("0"), 0);
    EXPECT_EQ(parse_i32("+5"), 5);
    // Written as a subtraction because 2147483648 does not fit an int, which would give the plain
    // literal a wider type.
    EXPECT_EQ(parse_i32("-2147483648"), -2147483647 - 1);
    EXPECT_EQ(parse_i32("2147483647"), 2147483647);
    for (const char* bad : {"", "+", "-", "2147483648", "-2147483649", " 5", "5 ", "1e3", "--5",
                            "99999999999999999999"})
        EXPECT_EQ(parse_i32(bad), std::nullopt) << bad;
}

// A final line feed starts no further line, so "\n" is one empty line and empty text is none. A
// carriage return goes only when a line feed follows it directly: "a\r\r\nb" keeps one, and "x\r"
// keeps its own.
TEST(SplitLines, LineFeedEndsALineAndTakesOneCarriageReturn) {
    const std::vector<std::pair<std::string, Views>> cases = {
        {"x\r\ny\n", {"x", "y"}}, {"x\n\ny", {"x", "", "y"}}, {"", {}},       {"\n", {""}},
        {"x\r", {"x\r"}},         {"a\r\r\nb", {"a\r", "b"}}, {"\r\n", {""}},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(split_lines(input), expected) << input;
}

TEST(SplitTsvLine, AtMostTheLimitTheRestInTheLast) {
    const std::string thirteen = "1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12\t13";
    // A limit of 12 allows eleven cuts, so the last field keeps the remaining tab and no text is
    // lost.
    const auto fields = split_tsv_line(thirteen, 12);
    ASSERT_EQ(fields.size(), 12u);
    EXPECT_EQ(fields[0], "1");
    EXPECT_EQ(fields[10], "11");
    EXPECT_EQ(fields[11], "12\t13");

    // Empty fields are kept, and an empty line is one empty field, whereas split_lines gives
    // nothing for empty text.
    const std::vector<std::pair<std::string, Views>> cases = {
        {"a\t\tb", {"a", "", "b"}},
        {"", {""}},
        {"\ta\t", {"", "a", ""}},
        {"no tabs", {"no tabs"}},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(split_tsv_line(input, 12), expected) << input;
    }
    EXPECT_EQ(split_tsv_line("a\tb\tc", 1), (Views{"a\tb\tc"}));
    EXPECT_EQ(split_tsv_line("a\tb\tc", 2), (Views{"a", "b\tc"}));
}

TEST(SplitTsvLine, FieldsAreViewsIntoTheLine) {
    const std::string line = "ab\tcd";
    const auto fields = split_tsv_line(line, 12);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].data(), line.data());
    // cd starts at offset 3, after two letters and the tab.
    EXPECT_EQ(fields[1].data(), line.data() + 3);
}

TEST(HexLower, TwoDigitsPerByteHighNibbleFirst) {
    const std::vector<std::uint8_t> bytes = {0x00, 0xAB, 0x0F};
    EXPECT_EQ(hex_lower(bytes), "00ab0f");
    EXPECT_EQ(hex_lower(std::span<const std::uint8_t>{}), "");
    // FF is negative where char is signed, so the bytes must be read as unsigned to print two
    // digits.
    EXPECT_EQ(hex_lower(std::string_view("\xFF\x10", 2)), "ff10");
}

}  // namespace
}  // namespace corvane::common
