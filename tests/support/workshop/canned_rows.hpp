#pragma once
// Word rows for the workshop's canned OCR, beside test::tsv_word, test::tsv_text and
// test::tsv_text_lf.

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_browser_ocr.hpp"

namespace corvane::test {

// A word row for a reader that enlarged its crop by `scale` before the OCR: the box is given in the
// crop's own pixels and comes out multiplied by the scale, as the OCR would see it.
inline std::string tsv_word_scaled(std::string_view text, int left, int top, int width, int height,
                                   double scale, double confidence = 95.0) {
    auto scaled = [scale](int value) { return static_cast<int>(std::lround(value * scale)); };
    return tsv_word(text, scaled(left), scaled(top), scaled(width), scaled(height), confidence);
}

}  // namespace corvane::test
