/*
 * Drives the OCR text functions with canned tab-separated answers in place of a real recogniser.
 * The parsing tests send rows through a small lambda engine and compare the lines that come out.
 * The crop tests use a FakeBrowserOcr: its answers are registered by mode and image size before
 * the call, and afterwards it shows the mode, size and pixel values of the images it was handed.
 * The phrase and gem amount tests need no engine and work on plain text and line boxes.
 */
#include "browser/ocr_text.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "support/fake_browser_ocr.hpp"

namespace corvane::browser {
namespace {

using common::Bounds;
using test::FakeBrowserOcr;
using test::tsv_text;
using test::tsv_word;

// The engine ignores its image and mode, so the outcome depends on the rows alone. It captures the
// text by value because it is used after this function has returned.
BrowserOcr answering(std::string tsv) {
    return [tsv](const cv::Mat&, std::string_view) -> common::Result<std::string> { return tsv; };
}

// The small black image and the mode only fill the parameters, since the engine looks at neither.
// A missing result means the answer could not be used; a present but empty list means that no row
// was kept.
std::optional<std::vector<OcrLine>> lines_of(std::string tsv) {
    return ocr_text_lines(cv::Mat(4, 4, CV_8UC1, cv::Scalar(0)), "11", answering(std::move(tsv)));
}

TEST(OcrTextLines, WordsOfOneLineMakeOneLineWithTheUnionBox) {
    const auto lines =
        lines_of(tsv_text({tsv_word("Claim", 10, 20, 30, 10), tsv_word("Now", 50, 18, 20, 14)}));
    ASSERT_TRUE(lines);
    // Left is min(10, 50) = 10 and top min(20, 18) = 18; right is max(40, 70) = 70 and bottom
    // max(30, 32) = 32, which gives 60 x 14.
    EXPECT_EQ(*lines, (std::vector<OcrLine>{{"Claim Now", 10, 18, 60, 14}}));

    // A later word further left and lower widens the box on both sides.
    const auto wider =
        lines_of(tsv_text({tsv_word("b", 50, 10, 10, 10), tsv_word("a", 5, 15, 10, 30)}));
    ASSERT_TRUE(wider);
    // The words keep the order of their rows, "b a", although "a" lies further left. The box runs
    // from 5 to 60 across and from 10 to 45 down.
    EXPECT_EQ(*wider, (std::vector<OcrLine>{{"b a", 5, 10, 55, 35}}));
}

// The limit of 55 is inclusive. A confidence must be a plain decimal over the whole field, with an
// optional sign: an exponent, "inf", "nan" or a trailing space makes it unreadable. Such a row is
// dropped like one of low confidence and does not fail the answer, so a result is present in each
// case.
TEST(OcrTextLines, KeepsOnlyConfidentWordRows) {
    struct Case {
        std::string confidence;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"55", true},   {"54.9", false}, {"55.0", true},   {"96.123", true}, {"+60", true},
        {"-1", false},  {"abc", false},  {"", false},      {"1e2", false},   {"inf", false},
        {"nan", false}, {"60 ", false},  {"6.0.1", false}, {".", false},
    };
    for (const auto& c : cases) {
        // A row holds the level, page, block, paragraph, line and word numbers, then left, top,
        // width, height, confidence and text. Level 5 marks a word.
        const auto lines = lines_of("5\t1\t1\t1\t1\t1\t0\t0\t10\t10\t" + c.confidence + "\tword\n");
        ASSERT_TRUE(lines) << c.confidence;
        EXPECT_EQ(lines->size(), c.kept ? 1u : 0u) << "confidence '" << c.confidence << "'";
    }
}

TEST(OcrTextLines, SkipsHeaderAndUpperLevelsAndReadsCrLfAsLf) {
    // The level 4 row has text and a confidence of 95, so only its level keeps it out. The last
    // row has no line ending and must still be read.
    const std::string tsv =
        "level\tpage_num\tblock_num\tpar_num\tline_num\tword_"
        "num\tleft\ttop\twidth\theight\tconf\ttext\r\n"
        "1\t1\t0\t0\t0\t0\t0\t0\t1080\t2400\t-1\t\r\n"
        "2\t1\t1\t0\t0\t0\t10\t10\t500\t100\t-1\t\r\n"
        "3\t1\t1\t1\t0\t0\t10\t10\t500\t100\t-1\t\r\n"
        "4\t1\t1\t1\t1\t0\t10\t10\t500\t100\t95\tnot a word\r\n"
        "5\t1\t1\t1\t1\t1\t10\t10\t50\t20\t95\tone\ttab\r\n"
        "5\t1\t1\t1\t1\t2\t70\t10\t50\t20\t95\ttwo";
    const auto lines = lines_of(tsv);
    ASSERT_TRUE(lines);
    // The 12th field keeps its tab; the CR of each row is gone.
    EXPECT_EQ(*lines, (std::vector<OcrLine>{{"one\ttab two", 10, 10, 110, 20}}));
    // A row of eleven fields is no word row.
    const auto short_row = lines_of("5\t1\t1\t1\t1\t1\t10\t10\t50\t20\t95\n");
    ASSERT_TRUE(short_row);
    EXPECT_TRUE(short_row->empty());
    // Only the header: present and empty.
    const auto header_only = lines_of(tsv_text({}));
    ASSERT_TRUE(header_only);
    EXPECT_TRUE(header_only->empty());
}

TEST(OcrTextLines, AnUnreadableNumberOfAKeptRowOrAFailedOcrGivesNoResult) {
    // Each row has level 5 and confidence 95, so it would be kept, and has one number that cannot
    // be read: a trailing letter, a word, a leading space, a value beyond 32 bits and a fraction.
    const std::vector<std::string> bad_rows = {
        "5\t1\t1\t1\t1\t1\t10\t10\t12a\t20\t95\tword",
        "5\tone\t1\t1\t1\t1\t10\t10\t12\t20\t95\tword",
        "5\t1\t1\t1\t1\t1\t10\t10\t12\t 20\t95\tword",
        "5\t1\t1\t1\t99999999999\t1\t10\t10\t12\t20\t95\tword",
        "5\t1\t1\t1\t1\t1\t1.5\t10\t12\t20\t95\tword",
    };
    for (const auto& row : bad_rows) {
        // The good row in front is not returned by itself: one unreadable number in a kept row
        // voids the whole answer, so callers never get a list with a line silently left out.
        EXPECT_FALSE(lines_of(tsv_text({tsv_word("fine", 0, 0, 5, 5), row}))) << row;
    }
    // The same bad width in a row that is not kept does not matter.
    const auto low = lines_of(tsv_text({"5\t1\t1\t1\t1\t1\t10\t10\t12a\t20\t30\tword"}));
    ASSERT_TRUE(low);
    EXPECT_TRUE(low->empty());
    // The number reader takes a sign.
    const auto signed_row = lines_of(tsv_text({"5\t+1\t1\t1\t1\t1\t-3\t+4\t12\t20\t95\tword"}));
    ASSERT_TRUE(signed_row);
    EXPECT_EQ(*signed_row, (std::vector<OcrLine>{{"word", -3, 4, 12, 20}}));

    const cv::Mat image(4, 4, CV_8UC1, cv::Scalar(0));
    const BrowserOcr failing = [](const cv::Mat&, std::string_view) -> common::Result<std::string> {
        return common::fail("Tesseract is not installed");
    };
    // The engine's error does not reach the caller, who sees only that there is no result.
    EXPECT_FALSE(ocr_text_lines(image, "11", failing));
    EXPECT_FALSE(ocr_text_lines(image, "11", answering("")));
}

TEST(OcrTextLines, LinesComeOutByPageBlockParagraphAndLineAsNumbers) {
    // The rows share one box and one confidence, so neither position nor certainty can influence
    // the order; only the four numbers differ.
    const auto row = [](int page, int block, int paragraph, int line, const char* text) {
        return "5\t" + std::to_string(page) + "\t" + std::to_string(block) + "\t" +
               std::to_string(paragraph) + "\t" + std::to_string(line) + "\t1\t0\t0\t5\t5\t90\t" +
               text;
    };
    const auto lines = lines_of(
        tsv_text({row(1, 10, 1, 1, "block ten"), row(2, 1, 1, 1, "page two"),
                  row(1, 2, 1, 3, "block two line three"), row(1, 2, 1, 1, "block two line one"),
                  row(1, 2, 2, 1, "block two paragraph two")}));
    ASSERT_TRUE(lines);
    std::vector<std::string> texts;
    for (const auto& line : *lines)
        texts.push_back(line.text);
    // Block 2 comes before block 10, which comparison as text would reverse, and page two comes
    // last although its block number is the lowest.
    EXPECT_EQ(texts,
              (std::vector<std::string>{"block two line one", "block two line three",
                                        "block two paragraph two", "block ten", "page two"}));
}

TEST(FindOcrLine, FirstLineWhoseNormalisedTextEqualsThePhrase) {
    const std::vector<OcrLine> lines = {{"Claim a free gift", 0, 0, 1, 1},
                                        {"CLAIM  a free gift weekly!", 0, 10, 1, 1},
                                        {"claim a free gift weekly!", 0, 20, 1, 1}};
    // Case and repeated spaces are ignored, so the second and third lines both match, and a top of
    // 10 proves that the earlier one is returned. The first line is only the beginning of the
    // phrase, which is not enough.
    const auto found = find_ocr_line(lines, "Claim a free gift weekly!");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->top, 10);
    // Punctuation counts: without the exclamation mark the phrase equals none of the lines.
    EXPECT_FALSE(find_ocr_line(lines, "Claim a free gift weekly"));
    EXPECT_FALSE(find_ocr_line({}, "Free!"));
}

TEST(RectTextEquals, ReadsTheBoxAsOneBlackAndWhiteLine64PixelsHigh) {
    // Grey text on a darker band, so the copy holds more than two values before Otsu.
    cv::Mat image(200, 300, CV_8UC1, cv::Scalar(40));
    cv::rectangle(image, cv::Rect(50, 60, 40, 16), cv::Scalar(90), cv::FILLED);
    cv::line(image, {55, 68}, {85, 68}, cv::Scalar(200), 2);
    FakeBrowserOcr ocr;
    // The box is enlarged from 16 to 64 pixels high, a factor of 4, so its width of 40 becomes
    // 160.
    ocr.answer("7", cv::Size(160, 64), tsv_text({tsv_word("Claim", 4, 4, 60, 50)}));

    EXPECT_TRUE(rect_text_equals(image, Bounds{50, 60, 40, 16}, "claim", ocr.engine()));
    // The text read must equal the phrase as a whole; "Claim" is only the start of this one. The
    // box is read again for this comparison, hence two calls below.
    EXPECT_FALSE(rect_text_equals(image, Bounds{50, 60, 40, 16}, "Claim Now", ocr.engine()));
    const auto calls = ocr.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].mode, "7");
    EXPECT_EQ(calls[0].size, cv::Size(160, 64));
    EXPECT_EQ(calls[0].pixel_values, (std::vector<std::uint8_t>{0, 255}));
}

TEST(RectTextEquals, EmptyOrOutsideBoxesAreFalseWithoutOcr) {
    const cv::Mat image(100, 200, CV_8UC1, cv::Scalar(128));
    FakeBrowserOcr ocr;
    // The engine would answer with the wanted word, so a box that slipped past the checks would
    // turn the result true.
    ocr.answer("7", std::nullopt, tsv_text({tsv_word("Claim", 0, 0, 10, 10)}));
    // A box must have a positive size and lie wholly inside the 200 x 100 image: 191 + 10 = 201
    // and 91 + 10 = 101 are each one pixel too far. In the last box x + width exceeds the 32-bit
    // range, so a sum in plain int would overflow and could not be relied on to reject it.
    const std::vector<Bounds> boxes = {
        {10, 10, 0, 10},  {10, 10, 10, 0},   {10, 10, -5, 10}, {-1, 10, 10, 10},
        {10, -1, 10, 10}, {191, 10, 10, 10}, {10, 91, 10, 10}, {2147483647, 0, 1, 1},
    };
    for (const auto& box : boxes) {
        EXPECT_FALSE(rect_text_equals(image, box, "Claim", ocr.engine()))
            << box.x << "," << box.y << "," << box.width << "," << box.height;
    }
    EXPECT_EQ(ocr.call_count(), 0u);
    // The box that just fits is read.
    EXPECT_TRUE(rect_text_equals(image, Bounds{190, 90, 10, 10}, "Claim", ocr.engine()));
}

TEST(RectTextEquals, AnOcrFailureIsFalse) {
    const cv::Mat image(100, 200, CV_8UC1, cv::Scalar(128));
    FakeBrowserOcr ocr;
    ocr.answer("7", std::nullopt, common::fail("OCR helper timed out"));
    EXPECT_FALSE(rect_text_equals(image, Bounds{10, 10, 20, 10}, "Claim", ocr.engine()));
    // One call shows that the box was accepted and that the false comes from the failed OCR, which
    // is not tried again.
    EXPECT_EQ(ocr.call_count(), 1u);
}

TEST(FreeBadgeAbove, ReadsTheThresholdedBoxAboveTheRightHalfOfTheLine) {
    // L = (100, 1000, 200, 40): box (200, 760) to (380, 960), 180 x 200, scaled by 64 / 40.
    cv::Mat image(1200, 1080, CV_8UC1, cv::Scalar(0));
    // The fill covers exactly the expected box and the rest stays black, so a crop reaching
    // outside it would bring a 0 into the recorded pixel values.
    cv::rectangle(image, cv::Rect(200, 760, 180, 200), cv::Scalar(221), cv::FILLED);
    const OcrLine weekly{"Claim a free gift weekly!", 100, 1000, 200, 40};
    struct Case {
        std::string word;
        bool badge;
    };
    // The badge may be one word among others, here after "Get". Case and round brackets around it
    // are ignored, but the rest must be exactly "free!": a missing or second exclamation mark,
    // extra letters or square brackets rule it out.
    const std::vector<Case> cases = {{"(FREE!)", true},  {"Free!", true},   {"free!)", true},
                                     {"((Free!", true},  {"Free", false},   {"Free!!", false},
                                     {"Freely!", false}, {"[Free!]", false}};
    for (const auto& c : cases) {
        FakeBrowserOcr ocr;
        ocr.answer("7", cv::Size(288, 320),
                   tsv_text({tsv_word("Get", 0, 0, 20, 20), tsv_word(c.word, 30, 0, 50, 20)}));
        EXPECT_EQ(free_badge_above(image, weekly, ocr.engine()), c.badge) << c.word;
        const auto calls = ocr.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].mode, "7");
        EXPECT_EQ(calls[0].size, cv::Size(288, 320));
        // Exactly the box, all of it above the 220 threshold: white only.
        EXPECT_EQ(calls[0].pixel_values, (std::vector<std::uint8_t>{255}));
    }

    // 220 itself is not near-white.
    cv::rectangle(image, cv::Rect(200, 760, 180, 200), cv::Scalar(220), cv::FILLED);
    FakeBrowserOcr dark;
    dark.answer("7", std::nullopt, tsv_text({}));
    // The blackened crop still goes to the OCR; the answer without words is what makes this false.
    EXPECT_FALSE(free_badge_above(image, weekly, dark.engine()));
    ASSERT_EQ(dark.call_count(), 1u);
    EXPECT_EQ(dark.calls()[0].pixel_values, (std::vector<std::uint8_t>{0}));
}

TEST(FreeBadgeAbove, BoxEdgesAndLinesWithoutRoomAbove) {
    const cv::Mat image(600, 1080, CV_8UC1, cv::Scalar(255));
    struct Case {
        OcrLine line;
        std::optional<cv::Size> read;  // none: no OCR at all
    };
    // With height h the box runs from the middle of the line to 2h past its right end, and from 6h
    // to h above its top, cut to the image and scaled by 64 / h. For top 200 and h = 40 it spans
    // rows 0 to 160, and 160 x 1.6 = 256. A single row gives 1.6, rounded to 2. For left 900 it
    // spans columns 1000 to 1080, and 80 x 1.6 = 128.
    const std::vector<Case> cases = {
        // y < h + 1: no box.
        {{"w", 100, 40, 200, 40}, std::nullopt},
        {{"w", 100, 0, 200, 40}, std::nullopt},
        // y = h + 1: top 0, bottom 1.
        {{"w", 100, 41, 200, 40}, cv::Size(288, 2)},
        // y - 6h below 1: the box starts at the top.
        {{"w", 100, 200, 200, 40}, cv::Size(288, 256)},
        // The right edge is the image's.
        {{"w", 900, 500, 200, 40}, cv::Size(128, 320)},
        // The right half starts at or beyond the image's edge.
        {{"w", 1070, 500, 20, 40}, std::nullopt},
        // Zero or negative height.
        {{"w", 100, 500, 200, 0}, std::nullopt},
        {{"w", 100, 500, 200, -10}, std::nullopt},
        // A box below the image.
        {{"w", 100, 900, 200, 40}, std::nullopt},
        // Values whose 32-bit arithmetic would wrap.
        {{"w", 2147483000, 2147483000, 2147483000, 2147483000}, std::nullopt},
        {{"w", -2147483000, 500, 2147483000, 40}, std::nullopt},
    };
    for (const auto& c : cases) {
        FakeBrowserOcr ocr;
        // The answer holds a badge whatever the crop's size, so the result is true exactly when a
        // box was read.
        ocr.answer("7", std::nullopt, tsv_text({tsv_word("FREE!", 0, 0, 10, 10)}));
        const bool badge = free_badge_above(image, c.line, ocr.engine());
        EXPECT_EQ(badge, c.read.has_value()) << c.line.left << "," << c.line.top;
        if (c.read) {
            ASSERT_EQ(ocr.call_count(), 1u);
            EXPECT_EQ(ocr.calls()[0].size, *c.read) << c.line.left << "," << c.line.top;
        } else {
            EXPECT_EQ(ocr.call_count(), 0u) << c.line.left << "," << c.line.top;
        }
    }
}

TEST(FreeBadgeAbove, AnOcrFailureIsFalse) {
    const cv::Mat image(1200, 1080, CV_8UC1, cv::Scalar(255));
    FakeBrowserOcr ocr;
    ocr.answer("7", std::nullopt, common::fail("OCR helper stopped"));
    // This line has room for its box, so the false stems from the OCR failure, which callers
    // cannot tell from a missing badge.
    EXPECT_FALSE(free_badge_above(image, OcrLine{"w", 100, 1000, 200, 40}, ocr.engine()));
}

TEST(ParseGemAmount, TwoWordsANumberFromOneToTenThousandAndGems) {
    // The separator may be a tab or a no-break space (the bytes c2 a0), and outer blanks are
    // ignored. One plus sign is allowed, a thousands comma is not, and full-width letters are not
    // taken for plain ones. A number too large for 32 bits gives no amount instead of wrapping
    // into the range.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"250 gems", 250},
        {"250 GEMS", 250},
        {"+5 gems", 5},
        {"10000 gems", 10000},
        {"1 Gems", 1},
        {" 250\tgems\n", 250},
        {"250\xc2\xa0gems", 250},
        {"250gems", std::nullopt},
        {"0 gems", std::nullopt},
        {"-5 gems", std::nullopt},
        {"250 gems!", std::nullopt},
        {"gems 250", std::nullopt},
        {"10001 gems", std::nullopt},
        {"250 gem", std::nullopt},
        {"250 gems now", std::nullopt},
        {"", std::nullopt},
        {"2,500 gems", std::nullopt},
        {"99999999999 gems", std::nullopt},
        {"++5 gems", std::nullopt},
        {"250 ｇｅｍｓ", std::nullopt},
    };
    for (const auto& [text, amount] : cases)
        EXPECT_EQ(parse_gem_amount(text), amount) << text;
}

TEST(GemAmountAbove, FirstAmountLessThanFiveHeightsAbove) {
    const OcrLine weekly{"Claim a free gift weekly!", 100, 1000, 400, 40};
    struct Case {
        std::vector<OcrLine> lines;
        std::optional<std::int64_t> amount;
    };
    // The distance is measured between the tops and must be above 0 and below 5 x 40 = 200: a top
    // of 801 is 199 away and counts, 800 does not. Horizontal position plays no part, as the first
    // case shows with left 600. List order decides between amounts, so 30 wins although 40 is
    // nearer to the line.
    const std::vector<Case> cases = {
        {{{"250 gems", 600, 900, 10, 10}}, 250},
        // Exactly five heights above: too far; one pixel less: taken.
        {{{"250 gems", 100, 800, 10, 10}}, std::nullopt},
        {{{"250 gems", 100, 801, 10, 10}}, 250},
        // Level with the line or below it.
        {{{"250 gems", 100, 1000, 10, 10}}, std::nullopt},
        {{{"250 gems", 100, 1010, 10, 10}}, std::nullopt},
        // The first line in range that reads as an amount wins; others are passed over.
        {{{"Weekly gift", 100, 990, 10, 10},
          {"30 gems", 100, 950, 10, 10},
          {"40 gems", 100, 960, 10, 10}},
         30},
        {{{"5000 gems", 100, 500, 10, 10}, {"no amount", 100, 990, 10, 10}}, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(gem_amount_above(cases[i].lines, weekly), cases[i].amount) << "case " << i;
    }
}

}  // namespace
}  // namespace corvane::browser
