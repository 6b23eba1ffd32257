/*
 * Checks that ocr_lines_in_order returns lines by their four-part number key, the leftmost part
 * weighing most, whatever order they are listed in.
 */
#include "browser/ocr_line.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::browser {
namespace {

TEST(OcrLinesInOrder, SortsByTheFourNumbers) {
    const auto line = [](const char* text) { return OcrLine{text, 0, 0, 1, 1}; };
    // Compared as text, 10 would come before 2; compared as numbers, {1, 1, 1, 2} precedes {1, 1,
    // 1, 10}.
    const auto ordered = ocr_lines_in_order({{{1, 1, 1, 10}, line("ten")},
                                             {{1, 2, 1, 1}, line("block two")},
                                             {{1, 1, 1, 2}, line("two")},
                                             {{1, 1, 9, 9}, line("paragraph nine")}});
    std::vector<std::string> texts;
    for (const auto& l : ordered)
        texts.push_back(l.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"two", "ten", "paragraph nine", "block two"}));
}

}  // namespace
}  // namespace corvane::browser
