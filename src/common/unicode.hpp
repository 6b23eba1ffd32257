#pragma once
// Unicode text routines on ICU, for device output, OCR text and messages that quote outside text.
// Every routine accepts any bytes: ill-formed UTF-8 never makes one fail.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::common {

// The text with each maximal ill-formed UTF-8 subsequence replaced by one U+FFFD; valid text comes
// back unchanged.
std::string utf8_lossy(std::string_view bytes);

// Appends the UTF-8 bytes of one code point (at most U+10FFFF; surrogates are the caller's
// affair).
void append_utf8(std::string& out, char32_t code_point);

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The offset of the first byte that starts no well-formed UTF-8 sequence; none for well-formed
// text.
std::optional<std::size_t> first_invalid_utf8(std::string_view bytes);

// The Unicode White_Space property (space, U+00A0, U+3000, ...; not U+200B).
bool is_white_space(char32_t code_point);

// The first `count` characters (Unicode scalar values) of UTF-8 text, for limits that count
// characters rather than bytes; a view into the given text. A continuation byte counts with the
// character before it.
std::string_view first_characters(std::string_view text, std::size_t count);

// The text without White_Space code points at either end; a view into the given text.
std::string_view trim_white_space(std::string_view text);

// Full Unicode lower-casing with the root locale ("İ" gives "i" plus U+0307, a final sigma gives
// "ς"). Ill-formed input is made well-formed with utf8_lossy first.
std::string to_lower(std::string_view text);

// Only the characters of the text that have the Unicode Alphabetic property, in order; ill-formed
// bytes are dropped.
std::string alphabetic_only(std::string_view text);

// True when the text holds a code point from U+0000 to U+001F or from U+007F to U+009F.
bool contains_control_char(std::string_view text);

// The text in double quotes for messages: \" \\ \t \r \n and \0 escaped, every other character that
// is not printable (categories Cc, Cf, Zl, Zp, Co, Cn, and Zs but the space) as \u{hex} in lower
// case without leading zeros; everything else, combining marks included, as it is.
std::string debug_quote(std::string_view text);

}  // namespace corvane::common
