/*
 * Finds a number that follows a keyword in OCR text, tolerating thousands commas and any letter
 * case. parse_keyword_number tries the keywords at each word start, and number_after turns the
 * text behind a match into a value or nothing. The first position that yields a value wins; at one
 * position the keywords' order decides.
 */
#include "wave_tracker/keyword_number.hpp"

#include <charconv>
#include <string>

#include <unicode/utf8.h>

#include "common/unicode.hpp"

namespace corvane::wave_tracker {

namespace {

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The text after its leading White_Space code points.
std::string_view drop_leading_white_space(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t next = at;
        UChar32 c = 0;
        U8_NEXT(text.data(), next, text.size(), c);
        // U8_NEXT gives a negative value for ill-formed UTF-8, so a broken byte ends the skipping.
        if (c < 0 || !common::is_white_space(static_cast<char32_t>(c)))
            break;
        at = next;
    }
    return text.substr(at);
}

std::optional<std::int64_t> number_after(std::string_view rest, std::int64_t limit) {
    rest = drop_leading_white_space(rest);
    std::string digits;
    for (char c : rest) {
        if (c >= '0' && c <= '9')
            digits.push_back(c);
        else if (c != ',')
            break;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // "1,234 x" gives the digits "1234"; an i64 overflow arrives here as an error and counts as no
    // number.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    if (value < 1 || value > limit)
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::int64_t> parse_keyword_number(std::string_view text,
                                                 std::span<const std::string_view> keywords,
                                                 std::int64_t limit) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    const std::string_view view(lowered);
    for (std::size_t at = 0; at < view.size(); ++at) {
        // A letter before the position means mid-word: in "vwave 12", "wave" is not tried at index
        // 1, so the misread forms need keywords of their own.
        if (at > 0 && is_ascii_letter(view[at - 1]))
            continue;
        const std::string_view here = view.substr(at);
        for (std::string_view keyword : keywords) {
            if (keyword.empty() || !here.starts_with(keyword))
                continue;
            if (auto value = number_after(here.substr(keyword.size()), limit))
                return value;
        }
    }
    return std::nullopt;
}

}  // namespace corvane::wave_tracker
