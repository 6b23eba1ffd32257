// The workshop text routines over canned word rows and drawn images.

#include "workshop/text_routines.hpp"

#include <cmath>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "support/fake_browser_ocr.hpp"
#include "support/workshop/canned_rows.hpp"

namespace corvane::workshop {
namespace {

using test::tsv_text;
using test::tsv_word;

// The default 40 by 20 box puts a word's centre at left + 20, top + 10, and the default confidence
// of 90 clears the limits of 75 and 80 that the tests below probe. Cases that test confidence or
// spacing pass their own values.
OcrTsvWord word(std::string text, int left, int top, int width = 40, int height = 20,
                double conf = 90) {
    return OcrTsvWord{std::move(text), conf, left, top, width, height};
}

// Refusal is an empty optional, and zero amounts are refused too, so "0.0" never comes back as 0.
// Case matters for one suffix: "3.4q" is 3.4 * 1e15 while "1.5Q" is 1.5 * 1e18, whereas K and k
// mean the same.
TEST(ParseAmount, AmountsAndRefusals) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"$1.25M", 1.25 * 1e6},
        {"3.4q", 3.4 * 1e15},
        {"1.5Q", 1.5 * 1e18},
        {"12 K", 12000},
        {"$12K", 12000},
        {"12k", 12000},
        {"2b", 2e9},
        {"1T", 1e12},
        {"7", 7},
        {".5K", 500},
        {"\u00a0$3\u3000m", 3e6},
        {"", std::nullopt},
        {"$", std::nullopt},
        {"K", std::nullopt},
        {"$K", std::nullopt},
        {"1.2.3", std::nullopt},
        {"0.0", std::nullopt},
        {"$0", std::nullopt},
        {"1,234", std::nullopt},
        {"12x", std::nullopt},
        {"$$5", std::nullopt},
        {"-5", std::nullopt},
        {"1e3", std::nullopt},
        {".", std::nullopt},
        {"1.5QQ", std::nullopt},
    };
    // The comparison is exact, with no tolerance, which is why the fractional expectations are
    // written as products such as 3.4 * 1e15: a rounded literal could differ in the last bit.
    for (const auto& c : cases)
        EXPECT_EQ(parse_amount(c.text), c.value) << c.text;
}

// The cases pin three limits: a confidence of 75 is enough and 74.9 is not, tops 9 apart share a
// line and tops 10 apart do not, and a word belongs to the rectangle by its centre, with the left
// and top edges in and the right and bottom edges out.
TEST(TextInRegion, LinesConfidenceAndEdges) {
    const common::Bounds rect{0, 0, 400, 400};
    struct Case {
        const char* name;
        std::vector<OcrTsvWord> words;
        common::Bounds rect;
        std::string text;
        bool confident;
    };
    // Input order must not matter. In "out of order" the tops 8 and 10 form the first line and 50
    // and 52 the second, and each line is then read by left, giving "Max x2" before "Attack
    // Speed".
    const Case cases[] = {
        {"no words", {}, rect, "", false},
        {"one unconfident word", {word("Damage", 10, 10, 40, 20, 74.9)}, rect, "Damage", false},
        {"confident at 75", {word("Damage", 10, 10, 40, 20, 75)}, rect, "Damage", true},
        {"out of order",
         {word("Speed", 120, 52), word("x2", 200, 10), word("Attack", 20, 50), word("Max", 10, 8)},
         rect,
         "Max x2 Attack Speed",
         true},
        {"tops 9 apart make one line", {word("b", 60, 109), word("a", 10, 100)}, rect, "a b", true},
        {"tops 10 apart make two lines",
         {word("b", 10, 110), word("a", 60, 100)},
         rect,
         "a b",
         true},
        {"tops 10 apart, the later word leftmost",
         {word("a", 60, 100), word("b", 10, 110)},
         rect,
         "a b",
         true},
        // Centres (x + 20, y + 10) against the rectangle (100, 100, 100, 100).
        {"centre on the left and top edges is in",
         {word("in", 80, 90)},
         {100, 100, 100, 100},
         "in",
         true},
        {"centre on the right edge is out",
         {word("out", 180, 120)},
         {100, 100, 100, 100},
         "",
         false},
        {"centre on the bottom edge is out",
         {word("out", 120, 190)},
         {100, 100, 100, 100},
         "",
         false},
    };
    // Text and confidence are checked separately because an unconfident region still returns its
    // text, while a region with no words returns an empty text and is not confident.
    for (const auto& c : cases) {
        const RegionText result = text_in_region(c.words, c.rect);
        EXPECT_EQ(result.text, c.text) << c.name;
        EXPECT_EQ(result.confident, c.confident) << c.name;
    }
    // One line of tops 100 and 109 sorts by left: the word at 10 comes first.
    EXPECT_EQ(text_in_region(std::vector{word("late", 60, 100), word("early", 10, 109)}, rect).text,
              "early late");
}

// A 400 pixel wide image is sent to the engine 4 times larger, and the boxes come back divided by
// 4 with halves rounded up: for "x2", left 402 gives 100.5 and so 101, top 10 gives 3, width 42
// gives 11 and height 38 gives 10.
TEST(OcrWorkshopText, ScalingModesAndRows) {
    test::FakeBrowserOcr ocr;
    const std::vector<std::string> rows = {
        "1\t1\t0\t0\t0\t0\t0\t0\t1600\t400\t-1\t",   // page
        "4\t1\t1\t1\t1\t0\t401\t8\t100\t40\t-1\t",   // line
        tsv_word("Damage", 401, 8, 100, 40, 91.5),   // 100.25 -> 100
        tsv_word("x2", 402, 10, 42, 38, 88),         // 100.5 -> 101
        "5\t1\t1\t1\t1\t3\tleft\t8\t1\t1\t90\tbad",  // malformed
        "5\t1\t1\t1\t1\t4\t1\t1\t1\t1\t90\t   ",     // blank text
    };
    // The same rows go in through two text builders under different modes, and both reads must
    // give the one expected list, without the page, line, malformed and blank rows.
    ocr.answer("11", cv::Size(1600, 400), tsv_text(rows));
    ocr.answer("6", cv::Size(1600, 400), test::tsv_text_lf(rows));
    ocr.answer("7", cv::Size(3200, 10), tsv_text({tsv_word("Max", 10, 2, 30, 6)}));
    ocr.answer("7", cv::Size(1600, 40), common::fail("boom"));

    const std::vector<OcrTsvWord> expected = {{"Damage", 91.5, 100, 2, 25, 10},
                                              {"x2", 88, 101, 3, 11, 10}};
    // cv::Mat takes rows before columns while cv::Size takes width before height, so this 100 by
    // 400 matrix is the one the fake sees as Size(1600, 400).
    const cv::Mat small(100, 400, CV_8UC1, cv::Scalar(255));
    auto crlf = ocr_workshop_text(small, "11", ocr.engine());
    ASSERT_TRUE(crlf) << crlf.error();
    EXPECT_EQ(*crlf, expected);
    auto lf = ocr_workshop_text(small, "6", ocr.engine());
    ASSERT_TRUE(lf) << lf.error();
    EXPECT_EQ(*lf, expected);

    // At 3200 columns the image goes through unscaled, so the box of "Max" must come back exactly
    // as the engine gave it.
    const cv::Mat wide(10, 3200, CV_8UC1, cv::Scalar(255));
    auto unscaled = ocr_workshop_text(wide, "7", ocr.engine());
    ASSERT_TRUE(unscaled) << unscaled.error();
    EXPECT_EQ(*unscaled, (std::vector<OcrTsvWord>{{"Max", 95, 10, 2, 30, 6}}));

    // Ten rows by 400 columns become Size(1600, 40) after scaling, which picks the failing answer
    // registered above. The engine's message must survive behind the prefix.
    auto failed = ocr_workshop_text(cv::Mat(10, 400, CV_8UC1, cv::Scalar(0)), "7", ocr.engine());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Workshop OCR unavailable: boom");

    // The failed read counts as a call as well, which makes four: two scaled, one unscaled and one
    // failed.
    const auto calls = ocr.calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].size, cv::Size(1600, 400));
    EXPECT_EQ(calls[2].size, cv::Size(3200, 10));

    // An empty image must be refused before the engine is asked, so the count stays at the four
    // calls made above.
    auto empty = ocr_workshop_text(cv::Mat(), "7", ocr.engine());
    ASSERT_FALSE(empty);
    EXPECT_EQ(ocr.call_count(), 4u);
}

TEST(OcrLightText, MaskOfLightNeutralPixelsAndRectangleCoordinates) {
    cv::Mat frame(20, 1700, CV_8UC3, cv::Scalar(220, 120, 40));
    struct Pixel {
        int column;
        cv::Vec3b bgr;
        std::uint8_t mask;
    };
    // The pixels sit on both sides of two limits. A smallest channel of 60 is light enough and 59
    // is not; a spread between channels of 35 is neutral enough (60 to 95) and 36 is not. Accepted
    // pixels become 0 and the others 255, so light text turns dark on white.
    const Pixel pixels[] = {
        {10, {60, 60, 60}, 0},    {11, {59, 70, 70}, 255},  {12, {60, 95, 60}, 0},
        {13, {60, 96, 60}, 255},  {14, {255, 255, 255}, 0}, {15, {220, 120, 40}, 255},
        {16, {200, 230, 210}, 0}, {17, {0, 0, 0}, 255},
    };
    // The rectangle starts away from the frame's origin so that a mix-up of coordinates shows: the
    // word must come back at left 12, relative to the rectangle, and not at 62.
    const common::Bounds rect{50, 4, 1600, 10};
    // Each pixel is painted in frame coordinates, so column 10 of the mask lies at frame column 60
    // and mask row 3 at frame row 7.
    for (const auto& p : pixels)
        frame.at<cv::Vec3b>(rect.y + 3, rect.x + p.column) = p.bgr;
    test::FakeBrowserOcr ocr;
    ocr.answer("7", cv::Size(1600, 10), tsv_text({tsv_word("Max", 12, 1, 40, 8, 96)}));
    auto words = ocr_light_text(frame, rect, ocr.engine());
    ASSERT_TRUE(words) << words.error();
    EXPECT_EQ(*words, (std::vector<OcrTsvWord>{{"Max", 96, 12, 1, 40, 8}}));

    ASSERT_EQ(ocr.call_count(), 1u);
    const cv::Mat mask = ocr.calls()[0].image;
    ASSERT_EQ(mask.type(), CV_8UC1);
    // The frame's own background has a channel of 40 and is not light, so the mask is 255 wherever
    // no test pixel was painted.
    cv::Mat expected(10, 1600, CV_8UC1, cv::Scalar(255));
    for (const auto& p : pixels)
        expected.at<std::uint8_t>(3, p.column) = p.mask;
    // NORM_INF is the largest difference at any pixel, so 0 means the masks are identical. It
    // needs two images of the same type and size, hence the type check first.
    EXPECT_EQ(cv::norm(mask, expected, cv::NORM_INF), 0.0);

    EXPECT_FALSE(ocr_light_text(frame, {1600, 0, 200, 10}, ocr.engine()));  // outside the frame
}

// A coin-like mark: a ring with a cross, distinct enough to match only where it was pasted.
cv::Mat coin_icon() {
    // The background of 40 equals the fill of the images the icon is pasted into, so only the ring
    // and the cross stand out there.
    cv::Mat icon(20, 20, CV_8UC1, cv::Scalar(40));
    cv::circle(icon, {10, 10}, 8, cv::Scalar(230), 2);
    cv::line(icon, {6, 10}, {14, 10}, cv::Scalar(180), 2);
    cv::line(icon, {10, 5}, {10, 15}, cv::Scalar(120), 1);
    return icon;
}

TEST(ReadAmountBesideIcon, FirstConfidentWordRightOfTheIcon) {
    const cv::Mat icon = coin_icon();
    cv::Mat gray(100, 300, CV_8UC1, cv::Scalar(40));
    icon.copyTo(gray(cv::Rect(50, 40, 20, 20)));
    // Icon centre (60, 50), hw = hh = 10: the crop is (71, 40, 200, 22), enlarged 4 times.
    const cv::Size seen(800, 88);
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        std::optional<double> value;
    };
    // "First" means leftmost, not first in the list: 9K is listed earlier and has more confidence,
    // yet 1.5K at left 4 is read. With hw = 10 the word must start before 3 * 10 = 30, so 29
    // passes and 30 fails.
    const Case cases[] = {
        {"first word at conf 85",
         {test::tsv_word_scaled("9K", 60, 2, 20, 16, 4, 99),
          test::tsv_word_scaled("1.5K", 4, 2, 30, 16, 4, 85)},
         1500},
        {"first word at conf 84",
         {test::tsv_word_scaled("1.5K", 4, 2, 30, 16, 4, 84)},
         std::nullopt},
        {"first word at 3 hw", {test::tsv_word_scaled("1.5K", 30, 2, 30, 16, 4, 99)}, std::nullopt},
        {"first word just inside", {test::tsv_word_scaled("2M", 29, 2, 30, 16, 4, 99)}, 2e6},
        {"no words", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        test::FakeBrowserOcr ocr;
        ocr.answer("7", seen, tsv_text(c.rows));
        auto value = read_amount_beside_icon(gray, icon, 1.0, 130, ocr.engine());
        ASSERT_TRUE(value) << c.name << ": " << value.error();
        EXPECT_EQ(*value, c.value) << c.name;
        EXPECT_EQ(ocr.call_count(), 1u) << c.name;
    }

    // This fake has a readable amount ready, so an empty result together with a call count of 0
    // proves that the engine was not asked.
    test::FakeBrowserOcr ocr;
    ocr.answer("7", std::nullopt, tsv_text({tsv_word("5K", 0, 0, 10, 10)}));
    EXPECT_EQ(read_amount_beside_icon(gray, cv::Mat(), 1.0, 130, ocr.engine()).value(),
              std::nullopt);
    EXPECT_EQ(read_amount_beside_icon(cv::Mat(100, 300, CV_8UC1, cv::Scalar(40)), icon, 1.0, 130,
                                      ocr.engine())
                  .value(),
              std::nullopt);
    // The icon at the right edge: 4 columns are left beside it.
    cv::Mat edge(100, 85, CV_8UC1, cv::Scalar(40));
    // The icon covers columns 60 to 79 with its centre at 70, so the crop would start at 70 + 10 +
    // 1 = 81, leaving columns 81 to 84 of 85.
    icon.copyTo(edge(cv::Rect(60, 40, 20, 20)));
    EXPECT_EQ(read_amount_beside_icon(edge, icon, 1.0, 130, ocr.engine()).value(), std::nullopt);
    EXPECT_EQ(ocr.call_count(), 0u);

    // The failure is registered after the count check and must take the place of the 5K answer,
    // which no call has used.
    ocr.answer("7", std::nullopt, common::fail("boom"));
    auto failed = read_amount_beside_icon(gray, icon, 1.0, 130, ocr.engine());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Workshop OCR unavailable: boom");
}

// An amount is accepted in two ways. A word holding both dollar sign and amount needs a confidence
// of 80; a lone "$" needs only 30, but then the amount to its right on the same line needs 80.
TEST(FindCashAmount, DollarWordsAndFollowers) {
    struct Case {
        const char* name;
        std::vector<OcrTsvWord> words;
        std::optional<double> value;
    };
    // The nearest follower is chosen by position, so 2K at left 30 wins over 9K at left 90
    // although 9K is listed first. A word such as "$abc" does not end the search.
    const Case cases[] = {
        {"whole amount at 80", {word("$1.5K", 10, 10, 60, 20, 80)}, 1500},
        {"whole amount at 79 passed over", {word("$1.5K", 10, 10, 60, 20, 79)}, std::nullopt},
        {"dollar then follower",
         {word("$", 10, 10, 15, 20, 30), word("1.5K", 30, 12, 50, 20, 80)},
         1500},
        {"follower at 79",
         {word("$", 10, 10, 15, 20, 30), word("1.5K", 30, 12, 50, 20, 79)},
         std::nullopt},
        {"follower to the left",
         {word("$", 40, 10, 15, 20, 30), word("1.5K", 10, 12, 25, 20, 90)},
         std::nullopt},
        {"follower on another line",
         {word("$", 10, 10, 15, 20, 30), word("1.5K", 30, 30, 50, 20, 90)},
         std::nullopt},
        {"nearest follower wins",
         {word("$", 10, 10, 15, 20, 30), word("9K", 90, 10, 30, 20, 90),
          word("2K", 30, 10, 30, 20, 90)},
         2000},
        {"dollar at 29 ignored",
         {word("$", 10, 10, 15, 20, 29), word("1.5K", 30, 12, 50, 20, 90)},
         std::nullopt},
        {"unreadable amount, then another",
         {word("$abc", 10, 10, 40, 20, 90), word("$2K", 10, 40, 40, 20, 90)},
         2000},
        {"no dollar", {word("1.5K", 10, 10, 40, 20, 99)}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(find_cash_amount(c.words), c.value) << c.name;
}

TEST(ListRoutines, FlattenLinesAndRowKeys) {
    const std::vector<OcrTsvWord> words = {word("a", 0, 0), word("b", 0, 0), word("c", 0, 0)};
    // The lines hold pointers into words, so that vector must neither be resized nor destroyed
    // while they are in use. The empty line in the middle must add nothing to the result.
    const std::vector<std::vector<const OcrTsvWord*>> lines = {
        {&words[2], &words[0]}, {}, {&words[1]}};
    EXPECT_EQ(flatten_lines(lines),
              (std::vector<const OcrTsvWord*>{&words[2], &words[0], &words[1]}));

    // Keys keep letters in lower case, digits and "%", and drop spaces, "+", "." and the like. A
    // name with nothing left still gives an empty key, so keys and rows stay index for index.
    std::vector<WorkshopRow> rows(3);
    rows[0].name = "Attack Speed +5%";
    rows[1].name = "Crit. Chance";
    rows[2].name = "-- !";
    EXPECT_EQ(workshop_row_key(rows),
              (std::vector<std::string>{"attackspeed5%", "critchance", ""}));
}

}  // namespace
}  // namespace corvane::workshop
