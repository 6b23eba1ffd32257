#pragma once
// Words out of Tesseract's tab-separated output: twelve columns (level, page_num, block_num,
// par_num, line_num, word_num, left, top, width, height, conf, text); level 5 is a word. OCR text
// is outside input: any line that does not parse is skipped.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::vision {

// A word of a rectangle, its box in pixels of the rectangle (from its top-left corner).
struct OcrWord {
    std::string text;
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const OcrWord&, const OcrWord&) = default;
};

// A word row as Tesseract reports it, box in pixels of the image that was read.
struct OcrTsvWord {
    std::string text;
    double conf = 0;
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const OcrTsvWord&, const OcrTsvWord&) = default;
};

// A word row with confidence 70 or more; its box divided by `scale` and rounded half away from
// zero. The text is trimmed and may be empty.
std::optional<OcrWord> parse_ocr_word_conf70(std::string_view line, double scale);

// A word row with a non-blank text and integer box columns; no confidence limit.
std::optional<OcrTsvWord> parse_ocr_word_box(std::string_view line);

// The words that parse_ocr_word_conf70 accepts, line by line. Lines end at LF, with a CR right
// before it removed, so the helper's CR LF and the command line's LF read the same.
std::vector<OcrWord> ocr_tsv_words(std::string_view text, double scale);

// The words that parse_ocr_word_box accepts, line by line, walked as ocr_tsv_words walks them.
std::vector<OcrTsvWord> ocr_tsv_word_boxes(std::string_view text);

}  // namespace corvane::vision
