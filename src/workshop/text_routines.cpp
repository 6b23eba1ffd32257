/*
 * Gets words and amounts out of image pieces. ocr_workshop_text is the shared way to the OCR
 * function: it enlarges, reads and scales the boxes back, and both ocr_light_text and
 * read_amount_beside_icon go through it after making a black and white image. The resulting word
 * lists are searched by text_in_region and find_cash_amount, and amounts end in parse_amount. The
 * pointers from box_centred_in and flatten_lines refer to the caller's words, so that list must
 * outlive them and stay unchanged.
 */
#include "workshop/text_routines.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <unicode/utf8.h>
#include <opencv2/imgproc.hpp>

#include "common/text.hpp"
#include "common/unicode.hpp"
#include "vision/opencv_error.hpp"
#include "vision/template_match.hpp"

namespace corvane::workshop {

namespace {

// Inclusive lower limit for text_in_region. The amount readers below use stricter limits of their
// own: 80 for a cash amount and 85 beside an icon.
constexpr double confident_conf = 75.0;

// The text without its Unicode White_Space code points; other bytes as they are.
std::string without_white_space(std::string_view text) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t next = at;
        UChar32 c = 0;
        // Moves next past one code point and sets c negative for ill-formed bytes. Those bytes are
        // copied through unchanged, so parse_amount still sees them and turns the text down at its
        // digit check.
        U8_NEXT(text.data(), next, text.size(), c);
        if (c < 0 || !common::is_white_space(static_cast<char32_t>(c)))
            out.append(text.substr(at, next - at));
        at = next;
    }
    return out;
}

std::optional<double> suffix_multiplier(char last) {
    switch (last) {
        case 'K':
        case 'k':
            return 1e3;
        case 'M':
        case 'm':
            return 1e6;
        case 'B':
        case 'b':
            return 1e9;
        case 'T':
        case 't':
            return 1e12;
        // Here the case carries meaning, so the text must not be lower-cased on its way in: "2q"
        // is 2e15 but "2Q" is 2e18.
        case 'q':
            return 1e15;
        case 'Q':
            return 1e18;
        default:
            return std::nullopt;
    }
}

}  // namespace

common::Result<std::vector<OcrTsvWord>> ocr_workshop_text(const cv::Mat& image,
                                                          std::string_view page_seg_mode,
                                                          const vision::OcrFunction& ocr) {
    // A width of 400 gives 4, 640 gives 2.5, and 1600 or more gives 1, so images are never shrunk.
    // A width of 0 divides to infinity and is clamped to 4.
    const double factor = std::clamp(1600.0 / image.cols, 1.0, 4.0);
    cv::Mat resized;
    try {
        // At factor 1 the pixels are shared, not copied. An empty image goes to cv::resize even
        // then, because that call throws on an empty source and so yields an error before any OCR
        // is tried.
        if (factor == 1.0 && !image.empty())
            resized = image;
        else
            cv::resize(image, resized, cv::Size(), factor, factor, cv::INTER_CUBIC);
    } catch (const cv::Exception& error) {
        return common::fail(vision::opencv_error_text(error));
    }
    auto text = ocr(resized, page_seg_mode);
    if (!text)
        return common::fail("Workshop OCR unavailable: " + text.error());
    std::vector<OcrTsvWord> words = vision::ocr_tsv_word_boxes(*text);
    // The four numbers are rounded separately, so left + width can miss the scaled right edge by a
    // pixel. At factor 2.5, left 101 and width 33 are 40.4 and 13.2 before rounding and end at 53,
    // while the right edge 134 scales to 53.6.
    for (auto& word : words) {
        word.left = common::round_to_pixel(word.left / factor);
        word.top = common::round_to_pixel(word.top / factor);
        word.width = common::round_to_pixel(word.width / factor);
        word.height = common::round_to_pixel(word.height / factor);
    }
    return words;
}

std::vector<const OcrTsvWord*> box_centred_in(std::span<const OcrTsvWord> words,
                                              const common::Bounds& region) {
    std::vector<const OcrTsvWord*> out;
    out.reserve(4);
    for (const auto& word : words) {
        if (common::centre_in_region({word.left, word.top, word.width, word.height}, region))
            out.push_back(&word);
    }
    return out;
}

std::vector<const OcrTsvWord*> flatten_lines(
    const std::vector<std::vector<const OcrTsvWord*>>& lines) {
    std::vector<const OcrTsvWord*> out;
    for (const auto& line : lines)
        out.insert(out.end(), line.begin(), line.end());
    return out;
}

std::vector<std::string> workshop_row_key(std::span<const WorkshopRow> rows) {
    std::vector<std::string> keys;
    keys.reserve(rows.size());
    for (const auto& row : rows)
        keys.push_back(common::name_key(row.name));
    return keys;
}

RegionText text_in_region(std::span<const OcrTsvWord> words, const common::Bounds& rect) {
    std::vector<const OcrTsvWord*> taken = box_centred_in(words, rect);
    // Grouping below depends on this order: with words coming by rising top, the first word of a
    // line is its highest, and a new word need be compared with the latest line alone.
    std::stable_sort(taken.begin(), taken.end(), [](const OcrTsvWord* a, const OcrTsvWord* b) {
        return a->top != b->top ? a->top < b->top : a->left < b->left;
    });
    std::vector<std::vector<const OcrTsvWord*>> lines;
    for (const OcrTsvWord* word : taken) {
        if (!lines.empty()) {
            const OcrTsvWord* first = lines.back().front();
            const std::int64_t gap = std::llabs(std::int64_t{word->top} - first->top);
            // The limit is half the taller word's height, in whole pixels, measured from the
            // line's first word so that a slanting row cannot drift on. With both heights 20 and
            // the first top at 100, a top of 109 joins and 110 opens a new line. If both heights
            // are 1 or less the limit is 0 and even equal tops are split.
            if (gap < std::max<std::int64_t>(first->height, word->height) / 2) {
                lines.back().push_back(word);
                continue;
            }
        }
        lines.push_back({word});
    }
    // Words joined their line by top, so one sitting a pixel higher but further right came first.
    // This sort restores reading order.
    for (auto& line : lines) {
        std::stable_sort(line.begin(), line.end(), [](const OcrTsvWord* a, const OcrTsvWord* b) {
            return a->left < b->left;
        });
    }
    RegionText out;
    // Starts false for a rectangle without words. A single weak word clears the flag, yet its text
    // is still kept in the result.
    out.confident = !taken.empty();
    for (const OcrTsvWord* word : flatten_lines(lines)) {
        if (!out.text.empty())
            out.text += ' ';
        out.text += word->text;
        if (!(word->conf >= confident_conf))
            out.confident = false;
    }
    return out;
}

// Strips from both ends, then parses what is left. "$ 1.25M" becomes "$1.25M", then "1.25M", then
// multiplier 1e6 with "1.25" remaining, which gives 1250000. A text that does not fit as a whole
// gives nothing, never a partial number.
std::optional<double> parse_amount(std::string_view text) {
    std::string compact = without_white_space(text);
    std::string_view rest(compact);
    if (rest.starts_with('$'))
        rest.remove_prefix(1);
    if (rest.empty())
        return std::nullopt;
    double multiplier = 1.0;
    // A last character that is no digit must be a known suffix, so "12." is refused here while
    // "12.K" goes on with "12." and gives 12000.
    if (!(rest.back() >= '0' && rest.back() <= '9')) {
        const auto suffix = suffix_multiplier(rest.back());
        if (!suffix)
            return std::nullopt;
        multiplier = *suffix;
        rest.remove_suffix(1);
        if (rest.empty())
            return std::nullopt;
    }
    // Must run before from_chars, which would also accept a minus sign, an exponent, "inf" or
    // "nan". Thousands separators fail here too: "1,250" gives nothing.
    if (std::count(rest.begin(), rest.end(), '.') > 1 ||
        !std::all_of(rest.begin(), rest.end(),
                     [](char c) { return (c >= '0' && c <= '9') || c == '.'; })) {
        return std::nullopt;
    }
    double number = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
    if (error != std::errc() || end != rest.data() + rest.size())
        return std::nullopt;
    // The product can overflow to infinity although the number alone was finite, hence the check
    // after multiplying. Zero is refused as well, so "$0" reads as no amount.
    const double value = number * multiplier;
    if (!std::isfinite(value) || !(value > 0))
        return std::nullopt;
    return value;
}

common::Result<std::vector<OcrTsvWord>> ocr_light_text(const cv::Mat& frame,
                                                       const common::Bounds& rect,
                                                       const vision::OcrFunction& ocr) {
    cv::Mat mask;
    try {
        // The loop below reads three bytes per pixel, so another pixel type must be stopped first.
        // This check and a rectangle reaching outside the frame both throw, and the catch turns
        // either into an error result.
        CV_CheckTypeEQ(frame.type(), CV_8UC3, "the workshop reads BGR frames");
        const cv::Mat area = frame(cv::Rect(rect.x, rect.y, rect.width, rect.height));
        mask = cv::Mat(area.size(), CV_8UC1, cv::Scalar(255));
        for (int r = 0; r < area.rows; ++r) {
            const auto* pixel = area.ptr<cv::Vec3b>(r);
            auto* out = mask.ptr<std::uint8_t>(r);
            for (int c = 0; c < area.cols; ++c) {
                const auto [low, high] = std::minmax({pixel[c][0], pixel[c][1], pixel[c][2]});
                // Text is bright enough in its darkest channel and nearly grey. Channels 190, 200,
                // 210 have low 190 and spread 20 and turn black; 120, 180, 200 have spread 80 and
                // stay white; 40, 50, 60 fail on brightness.
                if (low >= 60 && high - low <= 35)
                    out[c] = 0;
            }
        }
    } catch (const cv::Exception& error) {
        return common::fail(vision::opencv_error_text(error));
    }
    return ocr_workshop_text(mask, "7", ocr);
}

common::Result<std::optional<double>> read_amount_beside_icon(const cv::Mat& gray,
                                                              const cv::Mat& icon, double scale,
                                                              double threshold,
                                                              const vision::OcrFunction& ocr) {
    // An absent icon, no match, too little room or an unsure word are all a success without a
    // value. Errors are kept for OpenCV and OCR failures.
    if (icon.empty())
        return std::optional<double>();
    const auto scales = vision::scale_candidates(scale);
    const auto match = vision::match_template_scales(gray, icon, 0.82, scales);
    if (!match)
        return std::optional<double>();
    // Half sizes, rounded up and measured from the match point as the icon's middle. A match 41
    // wide and 30 high at (100, 50) gives hw 21 and hh 15: the crop starts at column 122, spans
    // rows 35 to 66 and is at most 420 columns wide.
    const std::int64_t hw = (std::int64_t{match->width} + 1) / 2;
    const std::int64_t hh = (std::int64_t{match->height} + 1) / 2;
    const std::int64_t width = gray.cols;
    const std::int64_t left =
        std::clamp<std::int64_t>(match->x + 1 + hw, 0, std::max<std::int64_t>(width - 1, 0));
    const std::int64_t top = std::max<std::int64_t>(0, match->y - hh);
    const std::int64_t bottom = std::min<std::int64_t>(gray.rows, match->y + hh + 2);
    // The clamp above keeps left inside the image, so an icon at the right edge shows up here as a
    // strip of 4 columns or fewer.
    if (bottom <= top || width - left <= 4)
        return std::optional<double>();

    cv::Mat binary;
    try {
        const cv::Rect crop(static_cast<int>(left), static_cast<int>(top),
                            static_cast<int>(std::min(width - left, 20 * hw)),
                            static_cast<int>(bottom - top));
        // The inverted threshold turns pixels brighter than the limit black and the rest white, so
        // light text reaches the OCR as dark on white.
        cv::threshold(gray(crop), binary, threshold, 255, cv::THRESH_BINARY_INV);
    } catch (const cv::Exception& error) {
        return common::fail(vision::opencv_error_text(error));
    }
    auto words = ocr_workshop_text(binary, "7", ocr);
    if (!words)
        return common::fail(words.error());
    if (words->empty())
        return std::optional<double>();
    // Chosen by position, so the order in which the OCR lists its words does not matter.
    const auto first =
        std::min_element(words->begin(), words->end(),
                         [](const OcrTsvWord& a, const OcrTsvWord& b) { return a.left < b.left; });
    // Columns count from the crop's left edge. With hw 21 the word must start before column 63; a
    // number further right is not taken as the icon's amount.
    if (first->left >= 3 * hw || !(first->conf >= 85.0))
        return std::optional<double>();
    return parse_amount(first->text);
}

std::optional<double> find_cash_amount(std::span<const OcrTsvWord> words) {
    for (const auto& word : words) {
        // A "$" may be as weak as 30, since the amount itself has to pass 80 below, either in the
        // same word or in its follower.
        if (!(word.conf >= 30.0) || !word.text.starts_with('$'))
            continue;
        if (word.text.size() > 1) {
            if (word.conf >= 80.0) {
                if (auto value = parse_amount(word.text))
                    return value;
            }
            // A word with more than the "$" stands or falls by itself; no follower is looked up
            // for it.
            continue;
        }
        // Picks the nearest confident word to the right whose top differs by less than the height
        // of the "$". For a "$" at left 10, top 5, height 20, words at left 30, top 8 and left 80,
        // top 6 both qualify and the one at 30 wins. There is no limit on the distance.
        const OcrTsvWord* follower = nullptr;
        for (const auto& other : words) {
            if (other.left > word.left &&
                std::llabs(std::int64_t{other.top} - word.top) < word.height &&
                other.conf >= 80.0 && (follower == nullptr || other.left < follower->left)) {
                follower = &other;
            }
        }
        // If the nearest word is no amount, the next nearest is not tried; the search goes on with
        // the next "$".
        if (follower != nullptr) {
            if (auto value = parse_amount(follower->text))
                return value;
        }
    }
    return std::nullopt;
}

}  // namespace corvane::workshop
