#pragma once
// The workshop reader's text routines: OCR of an image into word boxes in that image's pixels,
// one confident line out of the words inside a rectangle, game amounts such as "$1.25M", light text
// on a coloured background, the amount printed right of a currency icon and the cash amount of the
// screen corner. None keeps state; errors are texts for the caller to end its read with.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

#include "common/geometry.hpp"
#include "common/result.hpp"
#include "vision/ocr_words.hpp"
#include "vision/region_ocr.hpp"
#include "workshop/records.hpp"

namespace corvane::workshop {

using vision::OcrTsvWord;

// The words of `image` in its own pixels. The image is enlarged by 1600 / width (1 to 4, cubic)
// first; OCR errors come back as "Workshop OCR unavailable: {error}".
common::Result<std::vector<OcrTsvWord>> ocr_workshop_text(const cv::Mat& image,
                                                          std::string_view page_seg_mode,
                                                          const vision::OcrFunction& ocr);

struct RegionText {
    std::string text;
    bool confident = false;  // at least one word, every word of confidence 75 or more
};

// The words centred in `rect`, grouped into lines top to bottom, each line left to right, joined
// with single blanks.
RegionText text_in_region(std::span<const OcrTsvWord> words, const common::Bounds& rect);

// A game amount: white space dropped, an optional leading "$", digits with at most one ".", and an
// optional suffix K, M, B, T (either case), q (10^15) or Q (10^18). Only a finite value above 0.
std::optional<double> parse_amount(std::string_view text);

// The words of the light, nearly neutral pixels of `rect` (read as dark on white), in the
// rectangle's pixels.
common::Result<std::vector<OcrTsvWord>> ocr_light_text(const cv::Mat& frame,
                                                       const common::Bounds& rect,
                                                       const vision::OcrFunction& ocr);

// The amount printed right of `icon` in `gray`, when the icon is found and the first word beside
// it is confident; nothing otherwise.
common::Result<std::optional<double>> read_amount_beside_icon(const cv::Mat& gray,
                                                              const cv::Mat& icon, double scale,
                                                              double threshold,
                                                              const vision::OcrFunction& ocr);

// The first cash amount among the corner's words: a confident "$1.5K", or a "$" followed on its
// line by a confident amount.
std::optional<double> find_cash_amount(std::span<const OcrTsvWord> words);

// The words whose centre lies in the region (left and top edges in, right and bottom out), in
// list order.
std::vector<const OcrTsvWord*> box_centred_in(std::span<const OcrTsvWord> words,
                                              const common::Bounds& region);

// The words of the lines, line after line.
std::vector<const OcrTsvWord*> flatten_lines(
    const std::vector<std::vector<const OcrTsvWord*>>& lines);

// One comparison key per row: the row's name through common::name_key.
std::vector<std::string> workshop_row_key(std::span<const WorkshopRow> rows);

}  // namespace corvane::workshop
