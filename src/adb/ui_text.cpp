/*
 * Cuts text into words at Unicode white space and builds from them the form in which screen texts
 * are compared. Spacing and letter case drop out, so "Claim  NOW" equals "claim now".
 */
#include "adb/ui_text.hpp"

#include <unicode/utf8.h>

#include "common/unicode.hpp"

namespace corvane::adb {

std::vector<std::string_view> line_words(std::string_view text) {
    std::vector<std::string_view> words;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t at = 0;
    // Byte offset where the open word began, or -1 between words.
    std::int32_t word_start = -1;
    while (at < length) {
        const std::int32_t start = at;
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        // Ill-formed bytes give a negative c and count as part of a word, so they are kept.
        const bool space = c >= 0 && common::is_white_space(static_cast<char32_t>(c));
        if (space && word_start >= 0) {
            // The word ends at `start`, because `at` is already past the white space: in "ab c"
            // the blank has start 2 and at 3, giving "ab".
            words.push_back(text.substr(static_cast<std::size_t>(word_start),
                                        static_cast<std::size_t>(start - word_start)));
            word_start = -1;
        } else if (!space && word_start < 0) {
            word_start = start;
        }
    }
    if (word_start >= 0)
        words.push_back(text.substr(static_cast<std::size_t>(word_start)));
    return words;
}

std::string normalize_ui_text(std::string_view text) {
    std::string joined;
    for (const auto word : line_words(text)) {
        if (!joined.empty())
            joined += ' ';
        joined += word;
    }
    // Lower-casing the joined text, not word by word, so a final sigma is seen at a word's end.
    return common::to_lower(joined);
}

bool ui_text_equals(const UiNode& node, std::string_view phrase) {
    const auto wanted = normalize_ui_text(phrase);
    // A blank phrase normalises to nothing and so matches a node whose text or description is
    // blank.
    return normalize_ui_text(node.text) == wanted || normalize_ui_text(node.content_desc) == wanted;
}

}  // namespace corvane::adb
