#pragma once
// Word rows for the workshop's canned OCR, beside test::tsv_word and test::tsv_text.

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_browser_ocr.hpp"

namespace corvane::test {

// The header row and the rows ending in LF, as the tesseract command line writes them.
inline std::string workshop_tsv_text_lf(const std::vector<std::string>& rows) {
    std::string text = tsv_text(rows);
    std::string out;
    for (char c : text) {
        if (c != '\r')
            out.push_back(c);
    }
    return out;
}

// A word row for a reader that enlarged its crop by `scale` before the OCR: the box is given in the
// crop's own pixels and comes out multiplied by the scale, as the OCR would see it.
inline std::string tsv_word_scaled(std::string_view text, int left, int top, int width, int height,
                                   double scale, double confidence = 95.0) {
    auto scaled = [scale](int value) { return static_cast<int>(std::lround(value * scale)); };
    return tsv_word(text, scaled(left), scaled(top), scaled(width), scaled(height), confidence);
}

}  // namespace corvane::test
