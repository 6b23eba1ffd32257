/*
 * Turns recogniser output into word values. Both row parsers use word_fields to pick out word rows
 * and the number parsers to read columns, and answer nullopt for a row they refuse, which
 * words_of_lines then leaves out. One parser sets a confidence limit and rescales the box; the
 * other needs text and whole-number boxes and keeps them as they are. Nothing is kept between
 * calls.
 */
#include "vision/ocr_words.hpp"

#include <charconv>
#include <system_error>

#include "common/geometry.hpp"
#include "common/text.hpp"
#include "common/unicode.hpp"

namespace corvane::vision {

namespace {

constexpr std::size_t tsv_columns = 12;
// Zero-based positions in a split row; only the columns read here are named.
enum Column { level = 0, left = 6, top = 7, width = 8, height = 9, conf = 10, text = 11 };

// An optional leading "+" (from_chars takes only "-"), then the whole field.
std::string_view without_plus(std::string_view field) {
    // "+5" becomes "5". "+-5" and a lone "+" keep their plus, so from_chars refuses them;
    // stripping "+-5" would let it pass as -5.
    if (field.size() > 1 && field.front() == '+' && field[1] != '-' && field[1] != '+') {
        field.remove_prefix(1);
    }
    return field;
}

std::optional<double> parse_number(std::string_view field) {
    field = without_plus(field);
    double value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    // The whole field must be used up: "12px" stops at the "p" and is refused.
    if (field.empty() || error != std::errc() || end != field.data() + field.size())
        return std::nullopt;
    return value;
}

std::optional<std::int32_t> parse_i32(std::string_view field) {
    field = without_plus(field);
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    // "96.5" stops at the dot, and a value beyond 32 bits reports an error, so both are refused.
    if (field.empty() || error != std::errc() || end != field.data() + field.size())
        return std::nullopt;
    return value;
}

// The twelve fields of a word row (level exactly "5"), or none.
std::optional<std::vector<std::string_view>> word_fields(std::string_view line) {
    auto fields = common::split_tsv_line(line, tsv_columns);
    // The count is tested first, so indexing by Column stays in range here and in the callers.
    if (fields.size() != tsv_columns || fields[level] != "5")
        return std::nullopt;
    return fields;
}

// The words a line parser accepts, line by line, in order.
template <class Word, class Parse>
std::vector<Word> words_of_lines(std::string_view text, Parse parse) {
    std::vector<Word> words;
    words.reserve(4);
    for (std::string_view line : common::split_lines(text)) {
        if (auto word = parse(line))
            words.push_back(std::move(*word));
    }
    return words;
}

}  // namespace

std::optional<OcrWord> parse_ocr_word_conf70(std::string_view line, double scale) {
    auto fields = word_fields(line);
    if (!fields)
        return std::nullopt;
    auto confidence = parse_number((*fields)[conf]);
    // Written as a negated >= so that NaN, which from_chars can parse, is refused too.
    if (!confidence || !(*confidence >= 70.0))
        return std::nullopt;
    std::int32_t box[4];
    const Column box_columns[4] = {left, top, width, height};
    for (int i = 0; i < 4; ++i) {
        auto value = parse_number((*fields)[box_columns[i]]);
        if (!value)
            return std::nullopt;
        // Undoes the enlargement made before recognition: 130 at scale 4 is 32.5, which rounds to
        // 33. The scale must not be zero.
        box[i] = common::round_to_pixel(*value / scale);
    }
    return OcrWord{std::string(common::trim_white_space((*fields)[text])), box[0], box[1], box[2],
                   box[3]};
}

std::optional<OcrTsvWord> parse_ocr_word_box(std::string_view line) {
    auto fields = word_fields(line);
    if (!fields)
        return std::nullopt;
    // The text is tested before the numbers, so blank rows drop out early.
    const std::string_view trimmed = common::trim_white_space((*fields)[text]);
    if (trimmed.empty())
        return std::nullopt;
    auto x = parse_i32((*fields)[left]);
    auto y = parse_i32((*fields)[top]);
    auto w = parse_i32((*fields)[width]);
    auto h = parse_i32((*fields)[height]);
    auto confidence = parse_number((*fields)[conf]);
    if (!x || !y || !w || !h || !confidence)
        return std::nullopt;
    return OcrTsvWord{std::string(trimmed), *confidence, *x, *y, *w, *h};
}

std::vector<OcrWord> ocr_tsv_words(std::string_view text, double scale) {
    return words_of_lines<OcrWord>(
        text, [scale](std::string_view line) { return parse_ocr_word_conf70(line, scale); });
}

std::vector<OcrTsvWord> ocr_tsv_word_boxes(std::string_view text) {
    return words_of_lines<OcrTsvWord>(text, parse_ocr_word_box);
}

}  // namespace corvane::vision
