/*
 * Checks the UTF-8 helpers: validation, repair, encoding, trimming, prefixes, lower-casing and
 * quoting. They differ in how they treat ill-formed bytes: is_valid_utf8 refuses them, utf8_lossy
 * and to_lower put U+FFFD in their place, and trim_white_space keeps them.
 */
#include "common/unicode.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::common {
namespace {

// Shared by the tests of repair, lower-casing and quoting; the test of first_characters declares
// its own Case, which hides this one there.
struct Case {
    std::string input;
    std::string expected;
};

const std::string fffd = "\xEF\xBF\xBD";

// A sequence that starts well and is cut short gives one replacement for all its bytes, so E2 82
// becomes a single U+FFFD. In ED A0 80 the A0 may not follow ED, so no byte belongs to a valid
// start and each is replaced alone.
TEST(Utf8Lossy, ReplacesEachMaximalIllFormedSubsequence) {
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         "a" + fffd + "b"},
        {"x\xE2\x82", "x" + fffd},                        // three-byte sequence cut after two bytes
        {"\xC0\xAF", fffd + fffd},                        // overlong lead is never valid
        {"\xED\xA0\x80", fffd + fffd + fffd},             // encoded surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // beyond U+10FFFF
        {"\x80\x80", fffd + fffd},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8_lossy(c.input), c.expected) << c.input;
}

TEST(Utf8, ValidityAndEncoding) {
    EXPECT_TRUE(is_valid_utf8(""));
    EXPECT_TRUE(is_valid_utf8("caf\xC3\xA9 \xF0\x9F\x98\x80"));
    EXPECT_FALSE(is_valid_utf8("a\xFF"));
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));
    EXPECT_FALSE(is_valid_utf8("\xE2\x82"));

    // ASCII is skipped in blocks: a sequence at any offset of a block, or cut at the text's end,
    // is still read as one.
    for (std::size_t at = 0; at < 140; ++at) {
        const std::string before(at, 'a');
        // Both fillers add up to 140 bytes, so these texts keep one length while the sequence
        // moves through them.
        const std::string after(140 - at, 'b');
        EXPECT_TRUE(is_valid_utf8(before + "\xC3\xA9" + after)) << at;
        EXPECT_TRUE(is_valid_utf8(before + "\xF0\x9F\x98\x80")) << at;
        EXPECT_FALSE(is_valid_utf8(before + "\xFF" + after)) << at;
        EXPECT_FALSE(is_valid_utf8(before + "\xC3" + after)) << at;
        EXPECT_FALSE(is_valid_utf8(before + "\xF0\x9F\x98")) << at;
        // A stray continuation byte at the very end must still be found after a long valid run.
        EXPECT_FALSE(is_valid_utf8(before + "\xC3\xA9" + after + "\x80")) << at;
    }

    std::string out;
    // One character for each encoded length, from one byte to four; append_utf8 adds to what out
    // already holds.
    for (const char32_t c : {U'A', char32_t{0xE9}, char32_t{0x20AC}, char32_t{0x1F600}}) {
        append_utf8(out, c);
    }
    EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(WhiteSpace, TrimsByTheUnicodeProperty) {
    // U+00A0 takes two bytes and U+3000 three, so trimming must step over whole characters at both
    // ends.
    EXPECT_EQ(trim_white_space(" \xC2\xA0x\xE3\x80\x80"), "x");
    EXPECT_EQ(trim_white_space("\t\n a b \r"), "a b");
    // U+200B ZERO WIDTH SPACE is not White_Space.
    EXPECT_EQ(trim_white_space("\xE2\x80\x8Bx "), "\xE2\x80\x8Bx");
    EXPECT_EQ(trim_white_space("   "), "");
    EXPECT_EQ(trim_white_space(""), "");
    // Ill-formed bytes are kept, never stepped over.
    EXPECT_EQ(trim_white_space(" \xFF "), "\xFF");

    EXPECT_TRUE(is_white_space(U' '));
    EXPECT_TRUE(is_white_space(0x3000));
    EXPECT_TRUE(is_white_space(0x85));
    EXPECT_FALSE(is_white_space(0x200B));
    EXPECT_FALSE(is_white_space(U'x'));
}

// Two characters of "\xc3\xa9t\xc3\xa9" are three bytes. A count past the end gives the whole
// text.
TEST(FirstCharacters, CountsScalarValuesNotBytes) {
    struct Case {
        std::string_view text;
        std::size_t count;
        std::string_view prefix;
    } cases[] = {
        {"abc", 2, "ab"},
        {"abc", 10, "abc"},
        {"\xc3\xa9t\xc3\xa9", 2, "\xc3\xa9t"},
        {"\xf0\x9f\x98\x80x", 1, "\xf0\x9f\x98\x80"},
        {"", 3, ""},
        {"abc", 0, ""},
    };
    for (const auto& c : cases) {
        const auto prefix = first_characters(c.text, c.count);
        EXPECT_EQ(prefix, c.prefix) << c.text;
        // The prefix must point into the given text, even when it is empty, and not at a copy.
        EXPECT_EQ(prefix.data(), c.text.data());
    }
}

// Lower-casing can't map one character at a time: İ grows into two characters, and Σ turns into ς
// at the end of a word but σ elsewhere.
TEST(ToLower, FullCaseMappingInTheRootLocale) {
    const std::vector<Case> cases = {
        {"\xC4\xB0", "i\xCC\x87"},                                 // İ → i + combining dot above
        {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},  // ΣΑΣ → σας
        {"Com.Example", "com.example"},
        {"", ""},
        {"A\xFF", "a" + fffd},
    };
    for (const auto& c : cases)
        EXPECT_EQ(to_lower(c.input), c.expected) << c.input;
}

// C1 controls take two bytes in UTF-8, so the lead byte C2 does not decide alone: U+009F counts
// and U+00A0 does not.
TEST(ContainsControlChar, C0DeleteAndC1) {
    EXPECT_TRUE(contains_control_char("a\tb"));
    // The length is given because a plain C string would end at the NUL.
    EXPECT_TRUE(contains_control_char(std::string("\0", 1)));
    EXPECT_TRUE(contains_control_char("\x7F"));
    EXPECT_TRUE(contains_control_char("x\xC2\x85"));  // U+0085
    EXPECT_TRUE(contains_control_char("\xC2\x9F"));   // U+009F
    EXPECT_FALSE(contains_control_char("\xC3\xA9"));  // é
    EXPECT_FALSE(contains_control_char("\xC2\xA0"));  // U+00A0
    EXPECT_FALSE(contains_control_char("plain text"));
}

TEST(DebugQuote, EscapesWhatIsNotPrintable) {
    const std::vector<Case> cases = {
        {"x", "\"x\""},
        {"", "\"\""},
        {"a\"b\\c\td\x01\xC3\xA9", "\"a\\\"b\\\\c\\td\\u{1}\xC3\xA9\""},
        {std::string("\r\n\0", 3), "\"\\r\\n\\0\""},
        {"\x07", "\"\\u{7}\""},
        {"\xC2\x85", "\"\\u{85}\""},
        {"\xC2\xA0", "\"\\u{a0}\""},
        {"\xE2\x80\x8B", "\"\\u{200b}\""},        // Cf
        {"\xE2\x80\xA8", "\"\\u{2028}\""},        // Zl
        {"\xEE\x80\x80", "\"\\u{e000}\""},        // Co
        {"\xF4\x8F\xBF\xBF", "\"\\u{10ffff}\""},  // Cn
        {"a b", "\"a b\""},
        {"e\xCC\x81", "\"e\xCC\x81\""},  // combining mark stays
        {"\x7F", "\"\\u{7f}\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(debug_quote(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace corvane::common
