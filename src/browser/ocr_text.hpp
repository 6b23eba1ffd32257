#pragma once
// Text recognition on the browser screenshot: OCR words grouped into lines, a phrase confirmed by
// OCR inside one box, the "Free!" badge above the weekly gift line, and gem amounts. None of these
// reports an error: an OCR failure or an unreadable region reads as false, no line or no amount.
//
// The OCR engine comes in as an argument: the claim worker passes ocr_helper::run_ocr, tests pass
// a fake.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

#include "browser/ocr_line.hpp"
#include "common/geometry.hpp"
#include "common/result.hpp"

namespace corvane::browser {

// A grey 8-bit image and a page segmentation mode ("11" a whole screen, "7" one line) in;
// Tesseract's TSV text (header row, then one row per page, block, paragraph, line and word, 12
// columns), an empty text, or a failure text out.
using BrowserOcr =
    std::function<common::Result<std::string>(const cv::Mat& grey, std::string_view mode)>;

// OCR words of at least 55 confidence, grouped into lines by (page, block, paragraph, line) and
// ordered by those numbers. Absent when the OCR fails, answers nothing, or a kept word row has a
// number column that is no decimal i32.
std::optional<std::vector<OcrLine>> ocr_text_lines(const cv::Mat& image, std::string_view mode,
                                                   const BrowserOcr& ocr);

// The same grouping over a TSV text that is already there.
std::optional<std::vector<OcrLine>> ocr_lines_from_tsv(std::string_view tsv);

// The first line whose normalised text equals the normalised phrase.
std::optional<OcrLine> find_ocr_line(const std::vector<OcrLine>& lines, std::string_view phrase);

// Reads the box as one line (cropped, scaled to 64 px high with cubic interpolation, Otsu
// black and white, mode "7") and compares each line, normalised, with the phrase. A box that is
// empty or reaches outside the image is false without OCR.
bool rect_text_equals(const cv::Mat& image, const common::Bounds& box, std::string_view phrase,
                      const BrowserOcr& ocr);

// Looks for a "Free!" word (parentheses around it allowed, any letter case) above the right half
// of the weekly line: only near-white pixels kept, scaled so the line's height becomes 64 px,
// mode "7".
bool free_badge_above(const cv::Mat& image, const OcrLine& weekly, const BrowserOcr& ocr);

// "{n} gems" (two words, "gems" in any letter case) with n from 1 to 10,000.
std::optional<std::int64_t> parse_gem_amount(std::string_view text);

// The amount of the first line above the reference by more than 0 and less than five of its
// heights that reads as one.
std::optional<std::int64_t> gem_amount_above(const std::vector<OcrLine>& lines,
                                             const OcrLine& reference);

}  // namespace corvane::browser
