// The guild reader's text and list routines: countdowns, the reset line, the contribution band and
// the chest label regions.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "guild_rewards/duration.hpp"
#include "guild_rewards/guild_lists.hpp"
#include "guild_rewards/guild_reader.hpp"
#include "guild_rewards/reset_countdown.hpp"
#include "support/fake_browser_ocr.hpp"

namespace corvane::guild_rewards {
namespace {

using common::Bounds;
using common::Target;

// Units must fall in the order d, h, m, s, each used at most once and each after its digits. The
// total must be above zero and at most 31 days: 31d gives 31 * 86400 = 2678400 and passes, while
// 31d1s is one second too long. Spaces and capital units are refused, so callers have to clean the
// text first.
TEST(ParseDurationSecs, RunsOfDigitsAndUnitsInOrder) {
    const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
        {"2d3h", 183'600u},
        {"31d", 2'678'400u},
        {"23h59m", 86'340u},
        {"1h1m1s", 3'661u},
        {"3h2d", std::nullopt},
        {"1d1d", std::nullopt},
        {"31d1s", std::nullopt},
        {"0s", std::nullopt},
        {"45", std::nullopt},
        {"5m ", std::nullopt},
        {" 5m", std::nullopt},
        {"5M", std::nullopt},
        {"", std::nullopt},
        {"d5", std::nullopt},
        {"5x", std::nullopt},
        {"123456789012345678901s", std::nullopt},  // 21 digits
        {"18446744073709551615s", std::nullopt},   // fits 64 bits, beyond 31 days
        {"213503982334601d", std::nullopt},        // the product overflows
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parse_duration_secs(text), expected) << text;
}

// The second argument allows days and the third is the highest total in seconds. 1d2h is 93600,
// well below the first cap of 172800, so there it fails for its day part alone. 48h equals that
// cap and is accepted; one second more is not.
TEST(ParseCountdown, DaysOnlyWhenAllowedAndTotalUpToTheCap) {
    EXPECT_EQ(parse_countdown("1d2h", false, 172'800), std::nullopt);
    EXPECT_EQ(parse_countdown("1d2h", true, 604'800), 93'600u);
    EXPECT_EQ(parse_countdown("48h", false, 172'800), 172'800u);
    EXPECT_EQ(parse_countdown("48h1s", false, 172'800), std::nullopt);
}

// A word needs a confidence of at least 50: "in" at 50 is accepted and at 49 the countdown is
// lost. Words are joined without spaces, so "Resets" followed by "in" no longer gives the needed
// "resetin".
TEST(ResetCountdown, WordsRunTogetherAfterResetIn) {
    // The first character of a TSV line is its level, and overwriting it turns a word row into a
    // row of another level. Only level 5 rows are words; the others must not disturb the text,
    // whatever their confidence.
    const auto row = [](const char* text, double conf, int level = 5) {
        std::string line = test::tsv_word(text, 0, 0, 10, 10, conf);
        line[0] = static_cast<char>('0' + level);
        return line;
    };
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        std::optional<std::uint64_t> secs;
    } cases[] = {
        {"reset in a duration", {row("Reset", 96), row("in", 50), row("2d3h", 88)}, 183'600u},
        {"one word at 49", {row("Reset", 96), row("in", 49), row("2d3h", 88)}, std::nullopt},
        {"resets", {row("Resets", 96), row("in", 90), row("2d3h", 88)}, std::nullopt},
        {"other levels ignored",
         {row("x", -1, 1), row("y", -1, 2), row("z", -1, 3), row("w", 10, 4), row("RESET", 90),
          row("IN", 90), row("5m", 90)},
         300u},
        {"no words", {}, std::nullopt},
        {"a duration that does not parse",
         {row("Reset", 90), row("in", 90), row("5q", 90)},
         std::nullopt},
        {"confidence not a number",
         {row("Reset", 90), row("in", 90), row("2d3h", 90)},
         std::nullopt},
    };
    // Written by hand to put the text "nan" in the confidence field. Index 6 is the last case, so
    // a case added before it means changing the index.
    cases[6].rows[1] = "5\t1\t1\t1\t1\t1\t0\t0\t10\t10\tnan\tin";
    for (const auto& c : cases) {
        EXPECT_EQ(reset_countdown_from_tsv(test::tsv_text(c.rows)), c.secs) << c.name;
        EXPECT_EQ(reset_countdown_from_tsv(test::tsv_text_lf(c.rows)), c.secs) << c.name;
    }
}

TEST(ResetCountdown, RowsOfOtherShapesCaseAndShortTexts) {
    // Takes the confidence as text, unlike the helper in the test above, so that a field such as
    // "x" can be written.
    const auto row = [](const char* text, const char* conf = "90") {
        return std::string("5\t1\t1\t1\t1\t1\t0\t0\t10\t10\t") + conf + "\t" + text;
    };
    // A level-5 row of 11 fields: the word is missing.
    const std::string eleven = "5\t1\t1\t1\t1\t1\t0\t0\t10\t10\t90";
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        std::optional<std::uint64_t> secs;
    };
    // A short row is skipped and the words around it still join up, but a word whose confidence
    // can't be read costs the whole countdown. "5M" gives 300 here although parse_duration_secs
    // refuses it, so the text is put in lower case before it is parsed.
    const std::vector<Case> cases = {
        {"a row of 11 fields is passed over",
         {row("Reset"), eleven, row("in"), row("2d3h")},
         183'600u},
        {"a confidence that is no number",
         {row("Reset"), row("in", "x"), row("2d3h")},
         std::nullopt},
        {"upper case throughout", {row("RESET"), row("IN"), row("5M")}, 300u},
        {"nothing after reset in", {row("Reset"), row("in")}, std::nullopt},
        {"reset alone", {row("Reset")}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reset_countdown_from_tsv(test::tsv_text(c.rows)), c.secs) << c.name;
        EXPECT_EQ(reset_countdown_from_tsv(test::tsv_text_lf(c.rows)), c.secs) << c.name;
    }
}

TEST(ResetCountdown, ReadsTheStripInvertedAtEightyAndDoubled) {
    // The two rectangles differ by a single grey level, 80 and 81, to pin down on which side of
    // the threshold each falls.
    cv::Mat grey(100, 200, CV_8UC1, cv::Scalar(40));
    cv::rectangle(grey, cv::Rect(20, 10, 30, 20), cv::Scalar(80), -1);
    cv::rectangle(grey, cv::Rect(60, 10, 30, 20), cv::Scalar(81), -1);
    test::FakeBrowserOcr ocr;
    ocr.answer(
        "7", std::nullopt,
        test::tsv_text({test::tsv_word("Reset", 0, 0, 9, 9), test::tsv_word("in", 0, 0, 9, 9),
                        test::tsv_word("2d3h", 0, 0, 9, 9)}));
    EXPECT_EQ(ocr_region_words(grey, Bounds{10, 5, 100, 40}, ocr.engine()), 183'600u);
    ASSERT_EQ(ocr.call_count(), 1u);
    const auto call = ocr.calls()[0];
    EXPECT_EQ(call.size, cv::Size(200, 80));
    // 40 and 80 are at or below 80 (white), 81 above it (black).
    EXPECT_EQ(call.image.at<std::uint8_t>(2 * 10, 2 * 30), 255);
    // Row 15, column 25 of the region is frame point (35, 20), as the region starts at (10, 5).
    // That lies in the 80 rectangle. The factor 2 is the enlargement.
    EXPECT_EQ(call.image.at<std::uint8_t>(2 * 15, 2 * 25), 255);
    // Column 65 of the region is frame x 75, inside the 81 rectangle, which spans 60 to 89.
    EXPECT_EQ(call.image.at<std::uint8_t>(2 * 15, 2 * 65), 0);

    // This region would end at x 250 in an image 200 wide. It is refused and not cut to fit, and
    // so is the region of zero width; the unchanged call count shows that neither reaches the
    // engine.
    EXPECT_EQ(ocr_region_words(grey, Bounds{150, 5, 100, 40}, ocr.engine()), std::nullopt);
    EXPECT_EQ(ocr_region_words(grey, Bounds{10, 5, 0, 40}, ocr.engine()), std::nullopt);
    EXPECT_EQ(ocr.call_count(), 1u);
    test::FakeBrowserOcr failing;
    failing.answer("7", std::nullopt, common::fail("helper gone"));
    EXPECT_EQ(ocr_region_words(grey, Bounds{10, 5, 100, 40}, failing.engine()), std::nullopt);
}

TEST(ContributionBand, NumberAfterContributionAndResetBeforeTotal) {
    const std::vector<vision::OcrWord> words = {{"Total", 0, 0, 1, 1}, {"1,234", 0, 0, 1, 1}};
    // Words are joined with nothing between them and keep their case and punctuation. The searches
    // below use lower-case text.
    EXPECT_EQ(join_word_texts(words), "Total1,234");
    EXPECT_EQ(join_word_texts({}), "");

    // The number must run to the end of the text, so "250x" is refused and not read as 250. Colons
    // between the label and the number are skipped, a plus sign is accepted, and other text may
    // stand before the label.
    const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> contributions = {
        {"contribution::250", 250u},        {"contribution250", 250u},
        {"contribution250x", std::nullopt}, {"contribution", std::nullopt},
        {"total250", std::nullopt},         {"xcontribution:+7", 7u},
    };
    for (const auto& [text, expected] : contributions)
        EXPECT_EQ(contribution_from_text(text), expected) << text;
    // The duration is what stands between "resetin" and "total", or runs to the end when there is
    // no "total". Without the cut, "2d3htotal1,234..." would not parse.
    EXPECT_EQ(reset_from_text("resetin2d3htotal1,234contribution:5"), 183'600u);
    EXPECT_EQ(reset_from_text("resetin2d3h"), 183'600u);
    EXPECT_EQ(reset_from_text("reset2d3h"), std::nullopt);
}

TEST(GuildValueRegions, LabelRegionsUnderBothKindsOfHit) {
    const std::vector<Target> hit = {Target{{100, 200, 40, 30}, 0.95}};
    const std::vector<Target> none;
    // The two lists use different geometry for the same hit: a small region near the lower edge
    // for the first, a wider and lower one for the second.
    EXPECT_EQ(guild_value_regions(hit, none, 720, 1280), (std::vector<Bounds>{{90, 229, 27, 10}}));
    EXPECT_EQ(guild_value_regions(none, hit, 720, 1280), (std::vector<Bounds>{{60, 245, 54, 22}}));
    // First list first, then the second.
    EXPECT_EQ(guild_value_regions(hit, hit, 720, 1280),
              (std::vector<Bounds>{{90, 229, 27, 10}, {60, 245, 54, 22}}));
    const std::vector<Target> left_edge = {Target{{0, 200, 40, 30}, 0.95}};
    // The region starts 10 to the left of the hit, so a hit at x 0 would give -10, which is raised
    // to 0.
    EXPECT_EQ(guild_value_regions(left_edge, none, 720, 1280)[0].x, 0);
    EXPECT_EQ(guild_value_regions(none, left_edge, 720, 1280),
              (std::vector<Bounds>{{0, 245, 14, 22}}));
    const std::vector<Target> low = {Target{{100, 1251, 40, 30}, 0.95}};  // top0 1280 = H
    EXPECT_TRUE(guild_value_regions(low, none, 720, 1280).empty());
    // One more row of frame height leaves exactly one row of the region, and it is kept at height
    // 1. At height 1280 nothing is left and the region is dropped from the list.
    EXPECT_EQ(guild_value_regions(low, none, 720, 1281), (std::vector<Bounds>{{90, 1280, 27, 1}}));
}

}  // namespace
}  // namespace corvane::guild_rewards
