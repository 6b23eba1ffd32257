#pragma once
// Reading the text of a known rectangle of a grey frame: binarise (light text on the game's dark
// panels becomes dark on white), enlarge toward a 64-pixel text height, recognise, and keep the
// words of confidence 70 or more with their boxes in rectangle pixels.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

#include "common/geometry.hpp"
#include "common/result.hpp"
#include "vision/ocr_words.hpp"

namespace corvane::vision {

// Tesseract's word rows for an image at a page-segmentation mode; run_ocr by default.
using OcrFunction =
    std::function<common::Result<std::string>(const cv::Mat& image, std::string_view psm)>;

// The words of `rect` (none when it is not wholly inside the frame, or OCR failed or gave no
// text). The list may be empty.
std::optional<std::vector<OcrWord>> ocr_rect_text(const cv::Mat& grey_frame,
                                                  const common::Bounds& rect, std::string_view psm,
                                                  const OcrFunction& ocr = {});

// The words of `rect` read as sparse text (mode "11"), joined with no separator.
std::optional<std::string> ocr_rect_line(const cv::Mat& grey_frame, const common::Bounds& rect,
                                         const OcrFunction& ocr = {});

// The enlargement for a rectangle this high: 64 / height, at least 1 and at most 4.
double region_ocr_scale(std::int32_t height);

}  // namespace corvane::vision
