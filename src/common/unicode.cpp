/*
 * Decodes, checks, trims, filters and quotes UTF-8 text, with ICU supplying the decoding and the
 * character properties. U8_NEXT is the common base: it moves the index past one code point or one
 * ill-formed subsequence and gives a negative code point for the latter, which its callers must
 * test for. to_lower and debug_quote first run their input through utf8_lossy, so they work on
 * well-formed text. The routines that return views point into the caller's text, which must
 * outlive them.
 */
#include "common/unicode.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace corvane::common {
namespace {

constexpr char32_t replacement_char = 0xFFFD;

// Walks the text code point by code point; an ill-formed subsequence (ICU takes the maximal one)
// is reported as a negative code point.
template <class Visit>
void for_each_code_point(std::string_view text, Visit&& visit) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int64_t>(text.size());
    std::int64_t i = 0;
    while (i < length) {
        const std::int64_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // start and i now bound the bytes just read, so a visitor can copy them without encoding
        // again. Its return value is ignored: a visitor cannot stop the walk.
        visit(c, start, i);
    }
}

// The index of the first byte from `i` on that is not ASCII (`length` when there is none), read
// 64 bytes at a time: logs and device output are mostly ASCII, and a byte loop is the cost of
// checking them.
std::int64_t skip_ascii(const std::uint8_t* bytes, std::int64_t i, std::int64_t length) {
#if defined(__SSE2__)
    // The bound keeps all four 16-byte loads inside the text; the loadu form needs no alignment.
    while (i + 64 <= length) {
        const auto* block = reinterpret_cast<const __m128i*>(bytes + i);
        const __m128i any =
            _mm_or_si128(_mm_or_si128(_mm_loadu_si128(block), _mm_loadu_si128(block + 1)),
                         _mm_or_si128(_mm_loadu_si128(block + 2), _mm_loadu_si128(block + 3)));
        // movemask gathers the top bit of each byte. After the OR, a set bit tells that some byte
        // of the 64 is 0x80 or more but not which one, so the byte loop below finds it.
        if (_mm_movemask_epi8(any) != 0)
            break;
        i += 64;
    }
#else
    constexpr std::uint64_t high_bits = 0x8080808080808080ULL;
    while (i + 8 <= length) {
        std::uint64_t word;
        // memcpy reads the word from any address, aligned or not.
        std::memcpy(&word, bytes + i, sizeof word);
        if ((word & high_bits) != 0)
            break;
        i += 8;
    }
#endif
    // Finishes a tail too short for a block, or walks up to the non-ASCII byte inside the block
    // that stopped the loop above.
    while (i < length && bytes[i] < 0x80)
        ++i;
    return i;
}

bool is_printable(UChar32 c) {
    // The plain space belongs to U_SPACE_SEPARATOR, which is refused below, so it has to be let
    // through first.
    if (c == U' ')
        return true;
    switch (u_charType(c)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_SPACE_SEPARATOR:
        case U_SURROGATE:
            return false;
        default:
            return true;
    }
}

}  // namespace

// Picks the sequence length by range, then puts six bits in each continuation byte and the
// remaining high bits in the lead byte. U+FFFD takes the three-byte branch: 0xE0 | 0x0F, 0x80 |
// 0x3F and 0x80 | 0x3D give EF BF BD.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::optional<std::size_t> first_invalid_utf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int64_t>(text.size());
    std::int64_t i = 0;
    for (;;) {
        i = skip_ascii(bytes, i, length);
        if (i >= length)
            return std::nullopt;
        // U8_NEXT moves i past the bad bytes, so the offset to report is saved first.
        const std::int64_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            return static_cast<std::size_t>(start);
    }
}

bool is_valid_utf8(std::string_view text) {
    return !first_invalid_utf8(text);
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    // Enough for valid text; a replacement takes three bytes and may stand for a single one, so
    // the string can still grow.
    out.reserve(bytes.size());
    for_each_code_point(bytes, [&](UChar32 c, std::int64_t start, std::int64_t end) {
        if (c < 0) {
            append_utf8(out, replacement_char);
        } else {
            out.append(bytes.substr(static_cast<std::size_t>(start),
                                    static_cast<std::size_t>(end - start)));
        }
    });
    return out;
}

bool is_white_space(char32_t code_point) {
    return u_isUWhiteSpace(static_cast<UChar32>(code_point)) != 0;
}

std::string_view first_characters(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size() && seen < count; ++seen) {
        // Steps over one byte without decoding it, then over the continuation bytes after it. For
        // "é1" and a count of 1, at ends at 2, after both bytes of "é".
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
    }
    return text.substr(0, at);
}

std::string_view trim_white_space(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int64_t>(text.size());
    std::int64_t begin = 0;
    while (begin < length) {
        std::int64_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        // Ill-formed bytes are not white space, so trimming stops at them and they stay in the
        // result.
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        begin = next;
    }
    std::int64_t end = length;
    while (end > begin) {
        // Back to the lead byte of the last code point, then decode it forward.
        std::int64_t lead = end - 1;
        // A sequence has at most four bytes, so the search goes no further back, nor below begin.
        // For U+3000 (E3 80 80) it steps back twice, to E3.
        while (lead > begin && end - lead < 4 && (bytes[lead] & 0xC0) == 0x80)
            --lead;
        std::int64_t next = lead;
        UChar32 c;
        U8_NEXT(bytes, next, end, c);
        // The decoded code point must reach exactly to end. With a space followed by a stray 0x80,
        // lead lands on the space but next stops one byte short, so both bytes stay.
        if (c < 0 || next != end || !u_isUWhiteSpace(c))
            break;
        end = lead;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::string alphabetic_only(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int64_t>(text.size());
    std::string kept;
    for (std::int64_t at = 0; at < length;) {
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        if (c >= 0 && u_isUAlphabetic(c))
            append_utf8(kept, static_cast<char32_t>(c));
    }
    return kept;
}

std::string to_lower(std::string_view text) {
    const std::string valid = utf8_lossy(text);
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
    // Works on the whole string, since the result can depend on neighbouring letters and differ in
    // length. The root locale keeps the machine's language settings out of it.
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

bool contains_control_char(std::string_view text) {
    bool found = false;
    for_each_code_point(text, [&](UChar32 c, std::int64_t, std::int64_t) {
        // The c >= 0 test matters: ill-formed bytes arrive as a negative code point, which would
        // pass c <= 0x1F.
        if ((c >= 0 && c <= 0x1F) || (c >= 0x7F && c <= 0x9F))
            found = true;
    });
    return found;
}

std::string debug_quote(std::string_view text) {
    const std::string valid = utf8_lossy(text);
    std::string out;
    out.reserve(valid.size() + 2);
    out.push_back('"');
    // start and end are offsets into valid, not text, because replacements may have shifted the
    // bytes. Each return inside leaves only the visitor, and the walk goes on.
    for_each_code_point(valid, [&](UChar32 c, std::int64_t start, std::int64_t end) {
        switch (c) {
            case '"':
                out += "\\\"";
                return;
            case '\\':
                out += "\\\\";
                return;
            case '\t':
                out += "\\t";
                return;
            case '\r':
                out += "\\r";
                return;
            case '\n':
                out += "\\n";
                return;
            case 0:
                out += "\\0";
                return;
            default:
                break;
        }
        if (is_printable(c)) {
            out.append(valid, static_cast<std::size_t>(start),
                       static_cast<std::size_t>(end - start));
        } else {
            out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        }
    });
    out.push_back('"');
    return out;
}

}  // namespace corvane::common
