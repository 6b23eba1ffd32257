#pragma once
// One line of OCR text, and OCR lines put in reading order.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvane::browser {

// One line of OCR text: its words joined by blanks, and the union of their boxes.
struct OcrLine {
    std::string text;
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    bool operator==(const OcrLine&) const = default;
};

// (page, block, paragraph, line) numbers of an OCR line.
using OcrLineKey = std::array<std::int32_t, 4>;

// The lines in ascending key order, compared number by number; the keys are dropped.
std::vector<OcrLine> ocr_lines_in_order(std::vector<std::pair<OcrLineKey, OcrLine>> keyed);

}  // namespace corvane::browser
