/*
 * Turns an OCR engine's tab-separated word table into text lines, and answers questions about
 * screenshot regions with them. A region is cropped, scaled and thresholded, the engine reads it,
 * and ocr_lines_from_tsv joins the words into lines that are then compared with a phrase or word.
 * rect_text_equals and free_badge_above take that whole path and answer false when image, box or
 * table cannot be used; the gem functions work on lines already read. The engine is passed in by
 * the caller, and nothing is kept between calls.
 */
#include "browser/ocr_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <limits>
#include <map>
#include <new>
#include <system_error>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "adb/ui_text.hpp"
#include "browser/ocr_line.hpp"
#include "common/text.hpp"
#include "common/text_case.hpp"

namespace corvane::browser {

namespace {

constexpr std::size_t tsv_columns = 12;
// Field positions in a table row. Index 5 is left out because nothing here reads it.
enum Column : std::size_t {
    level = 0,
    page = 1,
    block = 2,
    paragraph = 3,
    line_number = 4,
    left = 6,
    top = 7,
    width = 8,
    height = 9,
    confidence = 10,
    text = 11
};
// Words below this are dropped; exactly 55 is kept.
constexpr double min_word_confidence = 55.0;
// Regions are enlarged or shrunk so that a text line comes out about this many pixels high.
constexpr int ocr_line_height = 64;

// An optional sign, digits, and an optional fraction; no exponent, no "inf" or "nan".
std::optional<double> plain_decimal(std::string_view field) {
    std::string_view digits = field;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    bool seen_digit = false;
    bool seen_point = false;
    // The syntax is checked by hand because from_chars alone would also accept "1e3", "inf" and
    // "nan".
    for (const char c : digits) {
        if (c >= '0' && c <= '9') {
            seen_digit = true;
        } else if (c == '.' && !seen_point) {
            seen_point = true;
        } else {
            return std::nullopt;
        }
    }
    // Refuses the empty field, a lone sign and a lone point.
    if (!seen_digit)
        return std::nullopt;
    // from_chars takes no leading '+'.
    if (!field.empty() && field.front() == '+')
        field.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || end != field.data() + field.size())
        return std::nullopt;
    return value;
}

// Clamps instead of wrapping, so an oversized extent stays large and does not turn negative.
std::int32_t saturate_i32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// A line under construction. The right and bottom edges are kept in 64 bits because left + width
// can exceed 32 bits, and a saturated width could not give the true edge back.
struct GroupedLine {
    OcrLine line;
    std::int64_t right = 0;
    std::int64_t bottom = 0;
};

// Appends a word and grows the box to the union. A line at 10,20 of 30 x 12 has right 40 and
// bottom 32; a word at 50,18 of 25 x 15 moves them to 75 and 33, so the line becomes 10,18 of 65 x
// 15.
void widen(GroupedLine& grouped, std::string_view word, std::int64_t x, std::int64_t y,
           std::int64_t w, std::int64_t h) {
    OcrLine& line = grouped.line;
    line.text += ' ';
    line.text += word;
    const std::int64_t new_left = std::min<std::int64_t>(line.left, x);
    const std::int64_t new_top = std::min<std::int64_t>(line.top, y);
    grouped.right = std::max(grouped.right, x + w);
    grouped.bottom = std::max(grouped.bottom, y + h);
    line.left = saturate_i32(new_left);
    line.top = saturate_i32(new_top);
    line.width = saturate_i32(grouped.right - new_left);
    line.height = saturate_i32(grouped.bottom - new_top);
}

bool any_line_reads(const std::optional<std::vector<OcrLine>>& lines, std::string_view phrase) {
    if (!lines)
        return false;
    // Both sides go through the same normalisation, and the whole line has to match.
    const std::string wanted = adb::normalize_ui_text(phrase);
    return std::any_of(lines->begin(), lines->end(), [&](const OcrLine& line) {
        return adb::normalize_ui_text(line.text) == wanted;
    });
}

// "free!" in any ASCII letter case, with any "(" and ")" around it.
bool is_free_word(std::string_view word) {
    // The brackets need not pair up: "(FREE!" matches, while "free" without the exclamation mark
    // does not.
    while (!word.empty() && (word.front() == '(' || word.front() == ')'))
        word.remove_prefix(1);
    while (!word.empty() && (word.back() == '(' || word.back() == ')'))
        word.remove_suffix(1);
    return common::ascii_lower(word) == "free!";
}

// Takes 64-bit values so that x + w cannot overflow. The far edges are exclusive: x 90 with w 10
// fits an image 100 wide.
bool inside_image(const cv::Mat& image, std::int64_t x, std::int64_t y, std::int64_t w,
                  std::int64_t h) {
    return x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= image.cols && y + h <= image.rows;
}

// The crop scaled by `factor` in both directions with cubic interpolation; none when the result
// would be empty.
std::optional<cv::Mat> scaled_copy(const cv::Mat& crop, double factor) {
    const double scaled_width = crop.cols * factor;
    const double scaled_height = crop.rows * factor;
    // cv::resize rounds the size, so a side under half a pixel would vanish. The negated
    // comparisons also refuse NaN.
    if (!(scaled_width >= 0.5) || !(scaled_height >= 0.5) ||
        scaled_width > std::numeric_limits<int>::max() ||
        scaled_height > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    cv::Mat scaled;
    cv::resize(crop, scaled, cv::Size(), factor, factor, cv::INTER_CUBIC);
    return scaled;
}

}  // namespace

// Collects words by line key: `grouped` holds the lines in order of first appearance and `index`
// maps a key to its place there. Words are joined in table order; only the lines are sorted at the
// end. A table without usable words gives an empty list, whereas none means a malformed number.
std::optional<std::vector<OcrLine>> ocr_lines_from_tsv(std::string_view tsv) {
    std::vector<std::pair<OcrLineKey, GroupedLine>> grouped;
    std::map<OcrLineKey, std::size_t> index;
    for (const std::string_view row : common::split_lines(tsv)) {
        const auto fields = common::split_tsv_line(row, tsv_columns);
        if (fields.size() != tsv_columns || fields[level] != "5")
            continue;
        // Tested before the other numbers are parsed, so a bad number in a dropped row does no
        // harm.
        const auto conf = plain_decimal(fields[confidence]);
        if (!conf || *conf < min_word_confidence)
            continue;
        std::array<std::int32_t, 8> numbers{};
        constexpr std::array<Column, 8> number_columns = {page, block, paragraph, line_number,
                                                          left, top,   width,     height};
        for (std::size_t i = 0; i < number_columns.size(); ++i) {
            const auto number = common::parse_i32(fields[number_columns[i]]);
            // In a row that is kept, one bad number voids the whole table, unlike the rows skipped
            // above.
            if (!number)
                return std::nullopt;
            numbers[i] = *number;
        }
        const OcrLineKey key = {numbers[0], numbers[1], numbers[2], numbers[3]};
        const std::int64_t x = numbers[4], y = numbers[5], w = numbers[6], h = numbers[7];
        const std::string_view word = fields[text];
        // grouped.size() is the place the new line will take if the key is new; for a known key
        // the map stays as it is and `found` gives the earlier place.
        const auto [found, inserted] = index.try_emplace(key, grouped.size());
        if (inserted) {
            OcrLine line{std::string(word), numbers[4], numbers[5], numbers[6], numbers[7]};
            grouped.emplace_back(key, GroupedLine{std::move(line), x + w, y + h});
        } else {
            widen(grouped[found->second].second, word, x, y, w, h);
        }
    }
    std::vector<std::pair<OcrLineKey, OcrLine>> keyed;
    keyed.reserve(grouped.size());
    for (auto& [key, line] : grouped)
        keyed.emplace_back(key, std::move(line.line));
    return ocr_lines_in_order(std::move(keyed));
}

std::optional<std::vector<OcrLine>> ocr_text_lines(const cv::Mat& image, std::string_view mode,
                                                   const BrowserOcr& ocr) {
    auto tsv = ocr(image, mode);
    // No output and empty output both give none, the same answer as a malformed table.
    if (!tsv || tsv->empty())
        return std::nullopt;
    return ocr_lines_from_tsv(*tsv);
}

std::optional<OcrLine> find_ocr_line(const std::vector<OcrLine>& lines, std::string_view phrase) {
    const std::string wanted = adb::normalize_ui_text(phrase);
    for (const auto& line : lines) {
        if (adb::normalize_ui_text(line.text) == wanted)
            return line;
    }
    return std::nullopt;
}

// Enlarges or shrinks the box to 64 pixels high before reading it: a 200 x 32 box is scaled by 2
// to 400 x 64.
bool rect_text_equals(const cv::Mat& image, const common::Bounds& box, std::string_view phrase,
                      const BrowserOcr& ocr) {
    if (box.width <= 0 || box.height <= 0)
        return false;
    if (image.empty() || image.type() != CV_8UC1)
        return false;
    // OpenCV throws for a region outside the image, so such a box is refused beforehand.
    if (!inside_image(image, box.x, box.y, box.width, box.height))
        return false;
    try {
        const cv::Mat crop = image(cv::Rect(box.x, box.y, box.width, box.height)).clone();
        const auto scaled = scaled_copy(crop, static_cast<double>(ocr_line_height) / box.height);
        if (!scaled)
            return false;
        cv::Mat black_and_white;
        // With THRESH_OTSU the given 0 is ignored and the cut comes from the crop's own histogram.
        // Thresholding follows the scaling because cubic interpolation would bring grey values
        // back.
        cv::threshold(*scaled, black_and_white, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
        return any_line_reads(ocr_text_lines(black_and_white, "7", ocr), phrase);
    } catch (const cv::Exception&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Searches a region above the right half of the reference line, reaching two line heights past its
// end. A line at 100,300 of 200 x 20 in an image 1080 wide gives x 200 to 340 and y 180 to 280,
// which a factor of 64 / 20 = 3.2 scales to 448 x 320.
bool free_badge_above(const cv::Mat& image, const OcrLine& weekly, const BrowserOcr& ocr) {
    if (image.empty() || image.type() != CV_8UC1)
        return false;
    const std::int64_t x = weekly.left, y = weekly.top, w = weekly.width, h = weekly.height;
    const std::int64_t box_left = x + w / 2;
    const std::int64_t box_right = std::min<std::int64_t>(image.cols, x + w + 2 * h);
    // Top and right are cut to the image; a region past the left or bottom edge is refused by
    // inside_image instead.
    std::int64_t box_top = y - 6 * h;
    if (box_top < 1)
        box_top = 0;
    const std::int64_t box_bottom = y - h;
    // The height also divides the scale factor below, so it has to be positive.
    if (box_left >= box_right || box_top >= box_bottom || h <= 0)
        return false;
    if (!inside_image(image, box_left, box_top, box_right - box_left, box_bottom - box_top)) {
        return false;
    }
    try {
        const cv::Rect box(static_cast<int>(box_left), static_cast<int>(box_top),
                           static_cast<int>(box_right - box_left),
                           static_cast<int>(box_bottom - box_top));
        cv::Mat near_white;
        // A fixed cut, not Otsu: grey values from 221 up turn white and the rest black.
        cv::threshold(image(box), near_white, 220, 255, cv::THRESH_BINARY);
        const auto scaled = scaled_copy(near_white, static_cast<double>(ocr_line_height) / h);
        if (!scaled)
            return false;
        const auto lines = ocr_text_lines(*scaled, "7", ocr);
        if (!lines)
            return false;
        for (const auto& line : *lines) {
            // One matching word is enough, so other text on the same line does not hide the badge.
            for (const auto word : adb::line_words(line.text)) {
                if (is_free_word(word))
                    return true;
            }
        }
        return false;
    } catch (const cv::Exception&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Exactly two words are wanted: "250 Gems" gives 250, while "250" alone or "250 gems each" gives
// none.
std::optional<std::int64_t> parse_gem_amount(std::string_view text) {
    const auto words = adb::line_words(text);
    if (words.size() != 2 || common::ascii_lower(words[1]) != "gems")
        return std::nullopt;
    // Amounts above 10,000 are refused anyway, so the 32-bit reader serves.
    const auto amount = common::parse_i32(words[0]);
    if (!amount || *amount < 1 || *amount > 10000)
        return std::nullopt;
    return *amount;
}

// Takes the first line in list order, not the nearest, that lies above the reference and parses as
// an amount. For a reference with top 500 and height 20, tops from 401 to 499 qualify. Horizontal
// position is not compared.
std::optional<std::int64_t> gem_amount_above(const std::vector<OcrLine>& lines,
                                             const OcrLine& reference) {
    for (const auto& line : lines) {
        const std::int64_t rise = std::int64_t{reference.top} - line.top;
        if (rise <= 0 || rise >= 5 * std::int64_t{reference.height})
            continue;
        if (auto amount = parse_gem_amount(line.text))
            return amount;
    }
    return std::nullopt;
}

}  // namespace corvane::browser
