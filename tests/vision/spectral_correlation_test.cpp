#include "vision/spectral_correlation.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "support/test_frames.hpp"
#include "vision/scaled_copies.hpp"

namespace corvane::vision {
namespace {

using test::load_fixture;
using test::noise_frame;
using test::paste;

double opencv_best(const cv::Mat& image, const cv::Mat& templ) {
    cv::Mat scores;
    cv::matchTemplate(image, templ, scores, cv::TM_CCOEFF_NORMED);
    double best = 0.0;
    cv::minMaxLoc(scores, nullptr, &best);
    return best;
}

// The best score agrees with matchTemplate's on noise, on a pasted copy, at sizes whose
// transforms need padding (odd, prime) and for templates as large as the image.
TEST(CorrelationImage, BestScoreAgreesWithMatchTemplate) {
    const cv::Mat general = load_fixture("general.png");
    struct Case {
        int width;
        int height;
        int templ_width;
        int templ_height;
        bool pasted;
    };
    const Case cases[] = {{300, 200, 30, 30, false}, {300, 200, 60, 60, true},
                          {257, 131, 13, 7, false},  {257, 131, 60, 60, true},
                          {61, 60, 60, 60, true},    {540, 1200, 22, 22, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " / " << c.templ_width
                                        << "x" << c.templ_height);
        cv::Mat frame = noise_frame(c.width, c.height, 21);
        cv::Mat templ;
        cv::resize(general, templ, cv::Size(c.templ_width, c.templ_height), 0, 0, cv::INTER_AREA);
        if (c.pasted)
            paste(frame, test::with_noise(templ, 10, 4), c.width - c.templ_width, 0);
        const CorrelationImage image(frame);
        const auto ours = image.best_score(templ);
        ASSERT_TRUE(ours);
        EXPECT_NEAR(*ours, opencv_best(frame, templ), 1e-4);
    }
}

// Tall images are scored in bands of rows: the best window agrees with matchTemplate's when it
// lies just above, on or just below a band's first row, in the last band, at the foot of the
// image, and for templates at, and one row past, the tallest each band shape takes (65 and 129
// rows) and beyond both; also for an image one row taller than a band.
TEST(CorrelationImage, BandsAgreeWithMatchTemplateAcrossTheirEdges) {
    const cv::Mat general = load_fixture("general.png");
    struct Case {
        int height;
        int templ_height;
        int paste_y;  // -1 for no pasted copy
    };
    const Case cases[] = {{1200, 22, 250},  {1200, 22, 256},  {1200, 22, 260}, {1200, 40, 1100},
                          {1200, 40, 1160}, {1200, 65, 200},  {1200, 66, 500}, {1200, 129, 900},
                          {1200, 130, 480}, {1200, 300, 600}, {321, 30, 291},  {1200, 22, -1},
                          {700, 129, -1},   {2400, 50, 2350}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "height " << c.height << ", template " << c.templ_height
                                        << ", at " << c.paste_y);
        cv::Mat frame = noise_frame(90, c.height, 23);
        cv::Mat templ;
        cv::resize(general, templ, cv::Size(30, c.templ_height), 0, 0, cv::INTER_AREA);
        if (c.paste_y >= 0)
            paste(frame, test::with_noise(templ, 10, 5), 40, c.paste_y);
        const CorrelationImage image(frame);
        const auto ours = image.best_score(templ);
        ASSERT_TRUE(ours);
        EXPECT_NEAR(*ours, opencv_best(frame, templ), 1e-4);
        if (c.paste_y >= 0) {
            EXPECT_GT(*ours, 0.9);  // the pasted copy is the best window
        }
    }
}

// Window sums made in bands of rows side by side give every part the score made on one thread,
// to the bit: budgets that split the rows evenly and unevenly, more threads than bands, and
// copies pasted across the bands' edges.
TEST(CorrelationImage, SumsInBandsScoreAsOneThread) {
    cv::Mat templ;
    cv::resize(load_fixture("general.png"), templ, cv::Size(30, 30), 0, 0, cv::INTER_AREA);
    cv::Mat frame = noise_frame(300, 1111, 25);
    for (const int y : {120, 360, 555, 900, 1070})
        paste(frame, test::with_noise(templ, 10, y), 40 + y / 5, y);
    const CorrelationImage one(frame);
    const std::size_t parts = one.part_count(templ);
    ASSERT_EQ(parts, 5u);
    for (const std::size_t threads : {2u, 3u, 7u, 8u, 64u}) {
        SCOPED_TRACE(threads);
        const CorrelationImage banded(frame);
        banded.make_window_sums(threads);
        banded.make_window_sums(1);  // made once
        for (std::size_t part = 0; part < parts; ++part)
            EXPECT_EQ(banded.best_score(templ, part, part + 1),
                      one.best_score(templ, part, part + 1))
                << part;
    }
    const cv::Mat small = noise_frame(50, 100, 26);  // too few rows for more than one band
    const CorrelationImage few(small);
    few.make_window_sums(8);
    EXPECT_EQ(few.best_score(templ), CorrelationImage(small).best_score(templ));
}

// The shared spectra made ahead for templates of several heights (bands of both shapes, the
// whole image, heights that do not fit) give every template the score made on first use.
TEST(CorrelationImage, SharedPartsMadeAheadScoreAsOnFirstUse) {
    const cv::Mat general = load_fixture("general.png");
    cv::Mat frame = noise_frame(300, 1400, 27);
    paste(frame, test::with_noise(general, 10, 9), 100, 1000);
    std::vector<cv::Mat> templates;
    for (const int side : {20, 60, 100, 300})
        templates.push_back(test::resized(general, side / 60.0));
    const CorrelationImage on_use(frame);
    for (const std::size_t threads : {1u, 4u, 8u}) {
        SCOPED_TRACE(threads);
        const CorrelationImage ahead(frame);
        const int rows[] = {20, 60, 100, 300, 0, 5000};
        ahead.make_shared_parts(rows, threads);
        for (const cv::Mat& templ : templates)
            EXPECT_EQ(ahead.best_score(templ), on_use.best_score(templ)) << templ.rows;
    }
}

// The parts of a template's windows together give the best score, each part alone no more, and
// a span of parts that is empty or runs past the last gives nothing.
TEST(CorrelationImage, PartsTogetherGiveTheBestScore) {
    cv::Mat frame = noise_frame(120, 1000, 24);
    cv::Mat templ;
    cv::resize(load_fixture("general.png"), templ, cv::Size(20, 20), 0, 0, cv::INTER_AREA);
    paste(frame, test::with_noise(templ, 10, 6), 50, 600);
    const CorrelationImage image(frame);
    const std::size_t parts = image.part_count(templ);
    ASSERT_EQ(parts, 4u);  // windows starting on rows 0, 256, 512 and 768 on
    const auto whole = image.best_score(templ);
    ASSERT_TRUE(whole);
    double best = -1.0;
    for (std::size_t part = 0; part < parts; ++part) {
        const auto score = image.best_score(templ, part, part + 1);
        ASSERT_TRUE(score);
        EXPECT_LE(*score, *whole);
        best = std::max(best, *score);
    }
    EXPECT_EQ(best, *whole);
    EXPECT_EQ(image.best_score(templ, 2, 3), whole);  // the part holding the pasted copy
    EXPECT_FALSE(image.best_score(templ, 2, 2));
    EXPECT_FALSE(image.best_score(templ, 3, 5));
    // The template's share made once scores every span as it is scored alone.
    const auto prepared = image.prepare(templ);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(image.part_count(*prepared), parts);
    for (std::size_t part = 0; part < parts; ++part)
        EXPECT_EQ(image.best_score(*prepared, part, part + 1),
                  image.best_score(templ, part, part + 1));
    EXPECT_EQ(image.best_score(*prepared, 0, parts), whole);
    EXPECT_FALSE(image.best_score(*prepared, 3, 5));
    EXPECT_FALSE(image.prepare(cv::Mat(200, 200, CV_8UC1, cv::Scalar(1))));
    const cv::Mat flat(20, 20, CV_8UC1, cv::Scalar(9));
    EXPECT_EQ(image.best_score(*image.prepare(flat), 1, 2), std::optional<double>(1.0));
    EXPECT_EQ(image.part_count(cv::Mat()), 0u);
    EXPECT_EQ(image.part_count(cv::Mat(200, 200, CV_8UC1, cv::Scalar(1))), 0u);
    EXPECT_EQ(image.part_count(cv::Mat(300, 20, CV_8UC1, cv::Scalar(1))), 1u);  // whole image
}

TEST(CorrelationImage, FlatTemplatesFlatImagesAndTemplatesThatDoNotFit) {
    const cv::Mat frame = noise_frame(100, 80, 22);
    const CorrelationImage image(frame);
    const cv::Mat flat(10, 10, CV_8UC1, cv::Scalar(9));
    EXPECT_EQ(image.best_score(flat), std::optional<double>(1.0));  // as OpenCV scores it

    const cv::Mat templ = load_fixture("icon.png");
    const cv::Mat black(80, 100, CV_8UC1, cv::Scalar(0));
    const CorrelationImage dark(black);
    EXPECT_EQ(dark.best_score(templ), std::optional<double>(opencv_best(black, templ)));

    EXPECT_FALSE(image.best_score(cv::Mat()));
    EXPECT_FALSE(image.best_score(cv::Mat(81, 10, CV_8UC1, cv::Scalar(1))));
    EXPECT_FALSE(image.best_score(cv::Mat(10, 10, CV_8UC3, cv::Scalar(1, 2, 3))));
}

TEST(ScaledCopies, MadeOncePerContentAndSizeAsTheMatcherResizes) {
    const cv::Mat templ = load_fixture("general.png");
    const auto first = scaled_copies(templ, 39, 39, true);
    ASSERT_TRUE(first);
    EXPECT_EQ(scaled_copies(templ.clone(), 39, 39, true), first);  // equal content shares
    EXPECT_NE(scaled_copies(templ, 40, 39, true), first);

    cv::Mat expected;
    cv::resize(templ, expected, cv::Size(39, 39), 0, 0, cv::INTER_AREA);
    EXPECT_EQ(cv::norm(first->scaled, expected, cv::NORM_INF), 0.0);
    cv::Mat half;
    cv::resize(expected, half, cv::Size(19, 19), 0, 0, cv::INTER_AREA);
    EXPECT_EQ(cv::norm(first->half, half, cv::NORM_INF), 0.0);

    // A changed template of the same size gets copies of its own.
    cv::Mat changed = templ.clone();
    changed.at<std::uint8_t>(30, 30) ^= 0xff;
    const auto other = scaled_copies(changed, 39, 39, true);
    ASSERT_TRUE(other);
    EXPECT_NE(other, first);

    const auto own_size = scaled_copies(templ, 60, 60, false);
    ASSERT_TRUE(own_size);
    EXPECT_EQ(cv::norm(own_size->scaled, templ, cv::NORM_INF), 0.0);
    EXPECT_FALSE(scaled_copies(cv::Mat(), 10, 10, false));
}

}  // namespace
}  // namespace corvane::vision
