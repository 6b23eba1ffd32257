// The store's countdown and gem-amount readers over canned OCR answers.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "daily_gems/store_text.hpp"
#include "support/fake_browser_ocr.hpp"

namespace corvane::daily_gems {
namespace {

// Builds one row for each pair of text and confidence. The boxes are 20 wide and 30 apart, so
// neighbouring words never overlap.
std::vector<std::string> words(std::initializer_list<std::pair<const char*, double>> texts) {
    std::vector<std::string> rows;
    int left = 0;
    for (const auto& [text, conf] : texts) {
        rows.push_back(test::tsv_word(text, left, 0, 20, 20, conf));
        left += 30;
    }
    return rows;
}

// 48h equals the daily cap of 172800 seconds and passes, while one second more fails. 1d2h fails
// under the daily cap only for its day part. A word at confidence 49 spoils the whole reading: 23h
// followed by a doubtful 59m gives nothing, not 82800.
TEST(StoreCountdown, RowWalkWithCapAndDayRule) {
    struct Case {
        std::vector<std::string> rows;
        std::uint64_t cap;
        std::optional<std::uint64_t> secs;
    } cases[] = {
        {words({{"1d2h", 90}}), daily_countdown_cap, std::nullopt},
        {words({{"1d2h", 90}}), website_countdown_cap, 93'600u},
        {words({{"48h", 90}}), daily_countdown_cap, 172'800u},
        {words({{"48h1s", 90}}), daily_countdown_cap, std::nullopt},
        {words({{"23h", 90}, {"59m", 60}}), daily_countdown_cap, 86'340u},
        {words({{"23h 59m", 90}}), daily_countdown_cap, 86'340u},
        {words({{"23h", 90}, {"59m", 49}}), daily_countdown_cap, std::nullopt},
        {words({{"8d", 90}}), website_countdown_cap, std::nullopt},
        {words({}), daily_countdown_cap, std::nullopt},
    };
    int index = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(countdown_from_tsv(test::tsv_text(c.rows), c.cap), c.secs) << "case " << index;
        // The same rows in the second text form must read alike.
        EXPECT_EQ(countdown_from_tsv(test::tsv_text_lf(c.rows), c.cap), c.secs) << "case " << index;
        ++index;
    }
}

TEST(StoreCountdown, SecondAttemptOnTheImageThresholdedAt170) {
    // The two halves differ by one grey level, on either side of the threshold.
    cv::Mat image(20, 60, CV_8UC1, cv::Scalar(170));
    image(cv::Rect(30, 0, 30, 20)).setTo(cv::Scalar(171));
    test::FakeBrowserOcr ocr;
    // Confidence 49 makes the first answer unreadable, which is what brings on the second attempt.
    ocr.answer_next(test::tsv_text(words({{"23h", 49}})));
    ocr.answer_next(test::tsv_text_lf(words({{"23h", 90}})));
    EXPECT_EQ(read_store_countdown(image, daily_countdown_cap, ocr.engine()), 82'800u);
    const auto calls = ocr.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].mode, "7");
    EXPECT_EQ(calls[0].image.at<std::uint8_t>(10, 5), 170);  // the first attempt: unchanged
    EXPECT_EQ(calls[1].image.at<std::uint8_t>(10, 5), 255);  // 170: not above, white
    // The 20 rows are enlarged three times, so the halves meet at column 90 and column 170 lies in
    // the right one.
    EXPECT_EQ(calls[1].image.at<std::uint8_t>(10, 170), 0);  // 171: above, black

    test::FakeBrowserOcr failing;
    failing.answer("7", std::nullopt, common::fail("helper gone"));
    EXPECT_EQ(read_store_countdown(image, daily_countdown_cap, failing.engine()), std::nullopt);
    // A failing helper counts as an unreadable answer: the second attempt is still made, and the
    // caller gets no value instead of an error.
    EXPECT_EQ(failing.call_count(), 2u);
}

TEST(StoreText, ImagesAreScaledTowardAHundredRows) {
    test::FakeBrowserOcr ocr;
    ocr.answer("7", std::nullopt, test::tsv_text({}));
    // Countdowns are enlarged at most three times (20 to 60) and at most halved (400 to 200).
    // Amounts are enlarged at most four times (20 to 80) and never reduced, so 150 stays 150.
    for (const auto& [height, countdown_rows, amount_rows] : std::vector<std::tuple<int, int, int>>{
             {20, 60, 80}, {50, 100, 100}, {150, 100, 150}, {400, 200, 400}}) {
        const cv::Mat image(height, 40, CV_8UC1, cv::Scalar(30));
        read_store_countdown(image, daily_countdown_cap, ocr.engine());
        // The empty answer makes the countdown reader try twice, so this is the image of its
        // second attempt.
        EXPECT_EQ(ocr.calls().back().size.height, countdown_rows) << height;
        read_gem_amount(image, ocr.engine());
        EXPECT_EQ(ocr.calls().back().size.height, amount_rows) << height;
    }
}

// Leading x, X, multiplication and plus signs are dropped, even repeated ones. Words below
// confidence 70 and words that are no amount, such as Gems, are passed over. Two readable amounts
// are ambiguous and give nothing.
TEST(GemAmount, OneReadableAmountOfAtMostAMillion) {
    // The multiplication sign stands in a literal of its own, since the digits of 50 would
    // otherwise be taken into the hex escape.
    struct Case {
        std::vector<std::string> rows;
        std::optional<std::int64_t> amount;
    } cases[] = {
        {words({{"x50", 90}}), 50},
        {words({{"X50", 90}}), 50},
        {words({{"\xC3\x97"
                 "50",
                 90}}),
         50},
        {words({{"+50", 90}}), 50},
        {words({{"xx50", 90}}), 50},
        {words({{"1000000", 90}}), 1'000'000},
        {words({{"0", 90}}), std::nullopt},
        {words({{"1000001", 90}}), std::nullopt},
        {words({{"-5", 90}}), std::nullopt},
        {words({{"x5O", 90}}), std::nullopt},
        {words({{"50", 69}}), std::nullopt},
        {words({{"50", 69}, {"x20", 70}}), 20},
        {words({{"Gems", 95}, {"x20", 90}}), 20},
        {words({{"x20", 90}, {"30", 90}}), std::nullopt},
        {words({}), std::nullopt},
    };
    int index = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(gem_amount_from_tsv(test::tsv_text(c.rows)), c.amount) << "case " << index;
        EXPECT_EQ(gem_amount_from_tsv(test::tsv_text_lf(c.rows)), c.amount) << "case " << index;
        ++index;
    }
}

}  // namespace
}  // namespace corvane::daily_gems
