/*
 * Checks how rows of Tesseract's tab-separated output become words. One row parser drops low
 * confidence and divides boxes by a scale, the other keeps integer boxes with their confidence,
 * and ocr_tsv_words turns a whole text into scaled words. The first two run through tables of rows
 * built by tsv_row; the last is fed the same rows with both line ends.
 */
#include "vision/ocr_words.hpp"

#include <gtest/gtest.h>

#include "common/text.hpp"

namespace corvane::vision {
namespace {

// One TSV row with the given level, box, confidence and text (the other columns fixed).
std::string tsv_row(std::string level, std::string left, std::string top, std::string width,
                    std::string height, std::string conf, std::string text) {
    // The numbers come in as strings so that a case can pass a malformed one, such as 1O with a
    // letter O. The fixed columns bring the row to the twelve the parsers expect.
    return level + "\t1\t1\t1\t1\t1\t" + left + "\t" + top + "\t" + width + "\t" + height + "\t" +
           conf + "\t" + text;
}

const std::string header =
    "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext";

TEST(ParseOcrWordConf70, FiltersRowsAndScalesBoxes) {
    struct Case {
        const char* name;
        std::string line;
        double scale;
        std::optional<OcrWord> expected;
    };
    // Boxes are divided by the scale: at scale 2, 45 gives 22.5 and rounds to 23, -45 gives -23,
    // and 1 gives 0.5 and rounds to 1. A value beyond the int range is clamped to its nearest end.
    // Confidence 70 itself is accepted, and a word with blank text is kept as an empty string.
    const Case cases[] = {
        {"kept at 70", tsv_row("5", "10", "20", "30", "40", "70", "WAVE"), 1,
         OcrWord{"WAVE", 10, 20, 30, 40}},
        {"dropped at 69.9", tsv_row("5", "10", "20", "30", "40", "69.9", "WAVE"), 1, std::nullopt},
        {"header", header, 1, std::nullopt},
        {"level 4", tsv_row("4", "10", "20", "30", "40", "95", ""), 1, std::nullopt},
        {"level 1", tsv_row("1", "0", "0", "600", "100", "-1", ""), 1, std::nullopt},
        {"scale 2, half away from zero", tsv_row("5", "45", "-45", "3", "1", "96", "x"), 2,
         OcrWord{"x", 23, -23, 2, 1}},
        {"saturates", tsv_row("5", "1e12", "-1e12", "1", "1", "96", "x"), 1,
         OcrWord{"x", 2147483647, -2147483647 - 1, 1, 1}},
        {"box not a number", tsv_row("5", "1O", "20", "30", "40", "96", "x"), 1, std::nullopt},
        {"conf not a number", tsv_row("5", "1", "2", "3", "4", "high", "x"), 1, std::nullopt},
        {"text trimmed, may be empty", tsv_row("5", "1", "2", "3", "4", "90", "  "), 1,
         OcrWord{"", 1, 2, 3, 4}},
        {"11 columns", "5\t1\t1\t1\t1\t1\t1\t2\t3\t4\t90", 1, std::nullopt},
        {"empty line", "", 1, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_ocr_word_conf70(c.line, c.scale), c.expected) << c.name;
    }
}

TEST(ParseOcrWordBox, IntegerBoxesAndNoConfidenceLimit) {
    struct Case {
        const char* name;
        std::string line;
        std::optional<OcrTsvWord> expected;
    };
    // The rules differ from those of the scaled parser: blank text drops the row, confidence is
    // reported but not judged, and a fractional or out-of-range box value is refused instead of
    // rounded or clamped. A tab past the twelfth column belongs to the text.
    const Case cases[] = {
        {"plain", tsv_row("5", "12", "7", "30", "20", "91.5", "Gems"),
         OcrTsvWord{"Gems", 91.5, 12, 7, 30, 20}},
        {"conf -1 kept", tsv_row("5", "1", "2", "3", "4", "-1", "a"),
         OcrTsvWord{"a", -1, 1, 2, 3, 4}},
        {"plus sign", tsv_row("5", "+12", "-3", "3", "4", "50", "a"),
         OcrTsvWord{"a", 50, 12, -3, 3, 4}},
        {"blank text", tsv_row("5", "1", "2", "3", "4", "90", "   "), std::nullopt},
        {"left 12.5", tsv_row("5", "12.5", "2", "3", "4", "90", "a"), std::nullopt},
        {"beyond i32", tsv_row("5", "2147483648", "2", "3", "4", "90", "a"), std::nullopt},
        {"lone plus", tsv_row("5", "+", "2", "3", "4", "90", "a"), std::nullopt},
        {"level 3", tsv_row("3", "1", "2", "3", "4", "90", "a"), std::nullopt},
        {"11 columns", "5\t1\t1\t1\t1\t1\t1\t2\t3\t4\t90", std::nullopt},
        {"13 columns: the last two are the text", tsv_row("5", "1", "2", "3", "4", "90", "a\tb"),
         OcrTsvWord{"a\tb", 90, 1, 2, 3, 4}},
        {"CR left at the end is trimmed", tsv_row("5", "1", "2", "3", "4", "90", "12\r"),
         OcrTsvWord{"12", 90, 1, 2, 3, 4}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_ocr_word_box(c.line), c.expected) << c.name;
}

TEST(OcrTsvWords, LinesEndAtLfWithOrWithoutCr) {
    const std::vector<std::string> rows = {header, tsv_row("4", "0", "0", "9", "9", "-1", ""),
                                           tsv_row("5", "10", "20", "30", "40", "96", "WAVE"),
                                           tsv_row("5", "50", "20", "30", "40", "95", "1234")};
    std::string lf;
    std::string crlf;
    for (const auto& row : rows) {
        lf += row + "\n";
        crlf += row + "\r\n";
    }
    // Scale 2 halves the boxes: 10, 20, 30, 40 becomes 5, 10, 15, 20. The header and the level 4
    // row add no word.
    const std::vector<OcrWord> expected = {{"WAVE", 5, 10, 15, 20}, {"1234", 25, 10, 15, 20}};
    EXPECT_EQ(ocr_tsv_words(lf, 2), expected);
    EXPECT_EQ(ocr_tsv_words(crlf, 2), expected);
    // No final line end: the last line still counts.
    EXPECT_EQ(ocr_tsv_words(crlf.substr(0, crlf.size() - 2), 2), expected);
    // A reader that splits with the shared line rule gets the same rows from either line end.
    std::vector<std::vector<OcrTsvWord>> per_form;
    // The LF text comes first, so per_form[0] holds its words and per_form[1] those of the CR LF
    // text.
    for (const std::string& text : {lf, crlf}) {
        std::vector<OcrTsvWord> boxes;
        for (auto line : common::split_lines(text)) {
            if (auto word = parse_ocr_word_box(line))
                boxes.push_back(*word);
        }
        per_form.push_back(boxes);
    }
    // Without this check two empty lists would also compare equal.
    ASSERT_EQ(per_form[0].size(), 2u);
    EXPECT_EQ(per_form[0], per_form[1]);
    EXPECT_TRUE(ocr_tsv_words("", 1).empty());
    // Rows with too few columns and the empty line between them are skipped; they do not fail the
    // whole text.
    EXPECT_TRUE(ocr_tsv_words("x\n\ny", 1).empty());
}

}  // namespace
}  // namespace corvane::vision
