#include "vision/strip_match.hpp"

#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace corvane::vision {
namespace {

StripBest whole_image_best(const cv::Mat& image, const cv::Mat& templ) {
    cv::Mat scores;
    cv::matchTemplate(image, templ, scores, cv::TM_CCOEFF_NORMED);
    StripBest best;
    cv::minMaxLoc(scores, nullptr, &best.score, nullptr, &best.location);
    return best;
}

cv::Mat noise(cv::RNG& rng, int rows, int cols, bool smooth) {
    cv::Mat m(rows, cols, CV_8UC1);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    if (smooth)
        cv::GaussianBlur(m, m, cv::Size(7, 7), 2.0);
    return m;
}

// Every size of image and template, smooth or not, with the template pasted nowhere, once or at
// several places (equal best scores in one strip and in several): the strips give matchTemplate's
// best score bit for bit and its first best window, at every thread count.
TEST(BestWindowInStrips, GivesMatchTemplatesBestAndFirstWindow) {
    struct Case {
        cv::Size image;
        cv::Size templ;
        std::vector<cv::Point> pastes;
    };
    const std::vector<Case> cases = {
        {{1080, 800}, {96, 60}, {}},
        {{1080, 800}, {96, 60}, {{450, 600}}},
        {{1080, 1200}, {96, 60}, {{450, 450}, {20, 30}, {900, 1100}}},
        {{540, 1200}, {106, 66}, {{100, 900}, {300, 900}}},
        {{540, 1210}, {58, 36}, {}},
        {{720, 1600}, {30, 20}, {{5, 1570}, {5, 10}}},
        {{300, 700}, {12, 200}, {{0, 0}}},
        {{1080, 2400}, {64, 40}, {{700, 2300}, {100, 1200}}},
        {{400, 260}, {40, 9}, {}},
        {{333, 517}, {3, 3}, {{10, 300}}},
    };
    cv::RNG rng(20261219);
    for (const Case& c : cases) {
        for (const bool smooth : {false, true}) {
            cv::Mat image = noise(rng, c.image.height, c.image.width, smooth);
            const cv::Mat templ = noise(rng, c.templ.height, c.templ.width, smooth);
            for (const cv::Point& at : c.pastes)
                templ.copyTo(image(cv::Rect(at, c.templ)));
            const StripBest want = whole_image_best(image, templ);
            SCOPED_TRACE(::testing::Message()
                         << c.image << " / " << c.templ << (smooth ? " smooth" : ""));
            for (const std::size_t threads : {1, 2, 3, 5, 16}) {
                const StripBest got = best_window_in_strips(image, templ, threads);
                EXPECT_EQ(got.score, want.score) << "threads " << threads;
                EXPECT_EQ(got.location, want.location) << "threads " << threads;
            }
        }
    }
}

// The cases above are cut into strips at all: tall images hold several tile rows, and a result
// of under two tile rows is one strip.
TEST(BestWindowInStrips, CountsWholeTileRows) {
    EXPECT_GE(strip_count({1080, 1200}, {96, 60}), 3u);
    EXPECT_GE(strip_count({1080, 2400}, {64, 40}), 6u);
    EXPECT_EQ(strip_count({400, 260}, {40, 9}), 1u);
    EXPECT_EQ(strip_count({100, 100}, {120, 20}), 1u);
}

// A strip of a view into a larger image reads only the view's pixels.
TEST(BestWindowInStrips, ReadsAViewAlone) {
    cv::RNG rng(7);
    const cv::Mat whole = noise(rng, 1400, 1200, true);
    const cv::Mat view = whole(cv::Rect(100, 150, 1000, 1100));
    const cv::Mat templ = whole(cv::Rect(600, 1200, 80, 50)).clone();
    const StripBest want = whole_image_best(view.clone(), templ);
    const StripBest got = best_window_in_strips(view, templ, 4);
    EXPECT_EQ(got.score, want.score);
    EXPECT_EQ(got.location, want.location);
}

}  // namespace
}  // namespace corvane::vision
