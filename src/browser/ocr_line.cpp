/*
 * Sorts OCR lines by key and strips the keys; the sort is stable, so lines with equal keys keep
 * the order they came in.
 */
#include "browser/ocr_line.hpp"

#include <algorithm>

namespace corvane::browser {

std::vector<OcrLine> ocr_lines_in_order(std::vector<std::pair<OcrLineKey, OcrLine>> keyed) {
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<OcrLine> lines;
    lines.reserve(keyed.size());
    for (auto& entry : keyed)
        lines.push_back(std::move(entry.second));
    return lines;
}

}  // namespace corvane::browser
