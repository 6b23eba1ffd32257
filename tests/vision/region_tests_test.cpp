/*
 * Checks template searches and brightness tests on rectangles of a frame. Most tests paste fixture
 * images into noise at known places, wrap the same image with screen_template and compare the
 * target found with the place pasted. Searches can leave a scale in the template's own cache and
 * in a table shared by the whole process, so tests reset the table and take a new template where
 * an earlier search must not help.
 */
#include "vision/region_tests.hpp"

#include <gtest/gtest.h>

#include "support/test_frames.hpp"
#include "vision/any_template.hpp"
#include "vision/frame_regions.hpp"

namespace corvane::vision {
namespace {

using common::Bounds;
using test::dimmed;
using test::load_fixture;
using test::noise_frame;
using test::paste;
using test::resized;

// The shared scale table outlives a test. Clearing it before and after keeps a scale learned in
// one test from steering a search in another.
class RegionTest : public ::testing::Test {
protected:
    void SetUp() override { testing::reset_shared_scale_table(); }
    void TearDown() override { testing::reset_shared_scale_table(); }

    // A template cut at the frame's own width, so it matches at scale 1.
    static ScreenTemplate screen_template(const cv::Mat& image, int reference_width) {
        // Each call builds a new object, so two templates made from the same image do not share a
        // scale cache.
        ScreenTemplate t;
        t.image = image;
        t.reference_width = reference_width;
        t.reference_height = 0;
        return t;
    }
};

TEST_F(RegionTest, MatchInRectAnswersInFrameCoordinates) {
    const cv::Mat icon = load_fixture("icon.png");
    cv::Mat frame = noise_frame(400, 300, 1);
    paste(frame, icon, 301, 203);
    auto t = screen_template(icon, 400);
    // Inside the rectangle the icon sits at (51, 53); the answer must add the origin (250, 150)
    // back to give (301, 203).
    const auto target = match_in_rect(t, frame, Bounds{250, 150, 100, 100}, 0.9);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->bounds.x, 301);
    EXPECT_EQ(target->bounds.y, 203);
    EXPECT_EQ(target->bounds.width, 24);
    EXPECT_EQ(target->bounds.height, 24);
    EXPECT_GT(target->confidence, 0.99);
    // The cache learned about the whole frame's size, not the crop's.
    const auto cache = t.cache.snapshot();
    EXPECT_EQ(cache.frame_width, 400);
    EXPECT_EQ(cache.frame_height, 300);

    EXPECT_FALSE(match_in_rect(t, frame, Bounds{350, 250, 100, 100}, 0.9));  // outside the frame
}

TEST_F(RegionTest, CheckedMatchRefusesGreyedOutButtons) {
    const cv::Mat general = load_fixture("general.png");
    cv::Mat lit = noise_frame(300, 300, 2);
    // Cloned before anything is pasted, so both frames have the same noise and differ only in the
    // button.
    cv::Mat grey = lit.clone();
    paste(lit, general, 100, 100);
    paste(grey, dimmed(general), 100, 100);
    const Bounds all{0, 0, 300, 300};

    auto t = screen_template(general, 300);
    const auto found = match_in_rect_checked(t, lit, all, 0.8, 200);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->bounds.x, 100);

    auto u = screen_template(general, 300);
    // Correlation ignores brightness: the dimmed copy matches, but it is not lit.
    const auto raw = match_in_rect(u, grey, all, 0.8);
    ASSERT_TRUE(raw);
    // The raw score already reaches 0.94, so the refusal below comes from the missing bright
    // pixels and not from a weak match.
    EXPECT_GE(raw->confidence, 0.94);
    EXPECT_FALSE(match_in_rect_checked(u, grey, all, 0.8, 200));
}

TEST_F(RegionTest, WeakFirstHitIsRefinedAndItsScaleRemembered) {
    const cv::Mat general = load_fixture("general.png");
    cv::Mat frame = noise_frame(300, 300, 3);
    // 0.965 lies between the sweep's scales (so its first hit is weak) and on the refinement's.
    const cv::Mat pasted = resized(general, 0.965);
    paste(frame, pasted, 90, 110);
    auto t = screen_template(general, 300);

    // The probe is a separate template because this search may write to its cache; t has to start
    // its own search with nothing learned.
    auto probe = screen_template(general, 300);
    const auto first = match_in_rect(probe, frame, Bounds{0, 0, 300, 300}, 0.5);
    ASSERT_TRUE(first);
    // With a strong first hit the checks below could pass without any refinement, so the test
    // stops here instead.
    ASSERT_LT(first->confidence, 0.94) << "the fixture no longer gives a weak first hit";
    // Also removes what the probe may have left in the shared table.
    testing::reset_shared_scale_table();

    const auto refined = match_in_rect_checked(t, frame, Bounds{0, 0, 300, 300}, 0.5, 200);
    ASSERT_TRUE(refined);
    EXPECT_GE(refined->confidence, 0.94);
    // The width is that of the resized copy, which shows that the target comes from the refined
    // scale and not from the template's own size.
    EXPECT_EQ(refined->bounds.width, pasted.cols);
    EXPECT_NEAR(refined->bounds.x, 90, 1);
    EXPECT_NEAR(refined->bounds.y, 110, 1);
    const auto cache = t.cache.snapshot();
    EXPECT_EQ(cache.state, ScaleState::good);
    // The tolerance lets a scale 0.005 away pass despite floating-point error: 0.96 and 0.97 are
    // both accepted.
    EXPECT_NEAR(cache.scale, 0.965, 0.0051);
}

TEST_F(RegionTest, RefinementThatNeverReaches094AnswersNothing) {
    const cv::Mat general = load_fixture("general.png");
    cv::Mat frame = noise_frame(300, 300, 4);
    paste(frame, test::with_noise(general, 40, 5), 90, 110);
    auto t = screen_template(general, 300);
    // The threshold of 0.5 lets a weak hit through to the refinement, which then has to reach 0.94
    // whatever threshold the caller gave.
    EXPECT_FALSE(match_in_rect_checked(t, frame, Bounds{0, 0, 300, 300}, 0.5, 200));
    // A failed refinement must leave no trace: neither this template nor the shared table may
    // offer its scale to later searches.
    EXPECT_NE(t.cache.snapshot().state, ScaleState::good);
    EXPECT_TRUE(testing::shared_scale_rows().empty());
}

// The level is inclusive: pixels of 200 count at level 200 but not at 201. Moving the rectangle
// one pixel right leaves three bright pixels, too few for 100. A rectangle as small as 4 x 6
// passes with none, so true does not prove that a pixel is lit. The cases outside the frame use
// level 0, which any pixel meets, so only their position can make them false.
TEST_F(RegionTest, BrightRegionCountsAgainstAFiftiethOfTheArea) {
    cv::Mat frame(50, 50, CV_8UC1, cv::Scalar(0));
    frame(cv::Rect(0, 0, 4, 1)).setTo(cv::Scalar(200));  // 4 of a 10 x 10 rect's 100 pixels
    struct Case {
        const char* name;
        Bounds rect;
        std::uint8_t level;
        bool bright;
    } cases[] = {
        {"4 of 100 at the level", {0, 0, 10, 10}, 200, true},
        {"4 of 100 below the level", {0, 0, 10, 10}, 201, false},
        {"3 of 100", {1, 0, 10, 10}, 200, false},
        {"4 x 6 all black", {20, 20, 4, 6}, 255, true},
        {"outside the frame", {45, 45, 10, 10}, 0, false},
        {"negative origin", {-1, 0, 10, 10}, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bright_region(frame, c.rect, c.level), c.bright) << c.name;
}

TEST_F(RegionTest, FixedThresholdVariantsUseTheirLevels) {
    // A template whose brightest pixels sit between 80 and 200 after dimming.
    const cv::Mat icon = dimmed(load_fixture("icon.png"), 0.6);
    cv::Mat frame = noise_frame(200, 200, 6, 0, 60);
    paste(frame, icon, 50, 60);
    const Bounds rect{0, 0, 200, 200};
    // The template is the dimmed icon itself, so it matches what was pasted and the brightness
    // level is left to decide.
    auto t = screen_template(icon, 200);
    const auto at80 = match_bright80(t, frame, rect);
    ASSERT_TRUE(at80);
    EXPECT_EQ(at80->bounds.x, 50);
    EXPECT_FALSE(match_bright200(t, frame));
    EXPECT_FALSE(match_bright200_rect(t, frame, rect));
    // These two calls differ only in the level: some pixels of the icon reach 120, but too few
    // reach 200.
    EXPECT_TRUE(match_bright_level(t, frame, rect, 120, 0.9));
    EXPECT_FALSE(match_bright_level(t, frame, rect, 200, 0.9));
}

TEST_F(RegionTest, FindAllTemplatesReturnsLitCopiesTopToBottom) {
    const cv::Mat icon = load_fixture("icon.png");
    // Seven slots 40 pixels apart, starting at y = 10, fit into a height of 300.
    cv::Mat frame = noise_frame(120, 7 * 40 + 20, 7, 0, 120);
    for (int i = 0; i < 7; ++i) {
        const bool greyed = i == 2 || i == 5;
        // The x position alternates between 40 and 50, so a result sorted by x would not pass for
        // one sorted from top to bottom.
        paste(frame, greyed ? dimmed(icon) : icon, 40 + (i % 2) * 10, 10 + i * 40);
    }
    auto t = screen_template(icon, 120);
    const auto found = find_all_templates(t, frame, Bounds{0, 0, frame.cols, frame.rows});
    ASSERT_EQ(found.size(), 5u);
    // Slots 2 and 5 are greyed out. The others are expected at y = 10, 50, 130, 170 and 250.
    const int expected_rows[] = {0, 1, 3, 4, 6};
    for (std::size_t k = 0; k < found.size(); ++k) {
        EXPECT_EQ(found[k].bounds.y, 10 + expected_rows[k] * 40) << k;
    }
}

TEST_F(RegionTest, FindAllTemplatesStopsAfter24) {
    const cv::Mat icon = load_fixture("icon.png");
    // The 24-pixel icons are 30 apart and do not overlap; the last one covers 875 to 898 of the
    // 910 rows. All 30 could be found, so the count of 24 comes from the limit.
    cv::Mat frame = noise_frame(60, 30 * 30 + 10, 8, 0, 120);
    for (int i = 0; i < 30; ++i)
        paste(frame, icon, 20, 5 + i * 30);
    auto t = screen_template(icon, 60);
    EXPECT_EQ(find_all_templates(t, frame, Bounds{0, 0, frame.cols, frame.rows}).size(), 24u);
}

TEST_F(RegionTest, FingerprintFollowsTheSampledPixels) {
    cv::Mat frame = noise_frame(96, 96, 9);
    const Bounds rect{0, 0, 96, 96};
    const std::uint64_t first = region_fingerprint(frame, rect);
    EXPECT_EQ(region_fingerprint(frame, rect), first);
    // The first sample point of a 96 x 96 rect is (1 x 96 / 48, 1 x 96 / 48) = (2, 2).
    frame.at<std::uint8_t>(2, 2) = 190;
    const std::uint64_t at190 = region_fingerprint(frame, rect);
    // A single grey level at one sampled pixel is enough to change the fingerprint.
    frame.at<std::uint8_t>(2, 2) = 191;
    const std::uint64_t at191 = region_fingerprint(frame, rect);
    EXPECT_NE(at191, at190);
    // The new value is chosen from the old one so that the pixel changes by at least 65; writing a
    // fixed value could leave it as it was.
    frame.at<std::uint8_t>(3, 3) = frame.at<std::uint8_t>(3, 3) > 190 ? 0 : 255;  // not sampled
    EXPECT_EQ(region_fingerprint(frame, rect), at191);

    // Samples outside the frame read as dark, like a black frame.
    const cv::Mat black(96, 96, CV_8UC1, cv::Scalar(0));
    // The two rectangles have the same size but different origins, so equal results also show that
    // the position does not enter the fingerprint.
    EXPECT_EQ(region_fingerprint(frame, Bounds{5000, -5000, 96, 96}),
              region_fingerprint(black, rect));
    // Mostly outside: only the samples inside are read (the sanitizer build checks the reads).
    cv::Mat corner = black.clone();
    // The two images agree in the 6 x 6 pixels that lie inside the rectangle and differ elsewhere,
    // so equal fingerprints mean that pixels outside it had no influence.
    frame(cv::Rect(90, 90, 6, 6)).copyTo(corner(cv::Rect(90, 90, 6, 6)));
    EXPECT_EQ(region_fingerprint(frame, Bounds{90, 90, 2000, 2000}),
              region_fingerprint(corner, Bounds{90, 90, 2000, 2000}));
}

// A read's shared regions: searches of one rect share its copy and half image and give what they
// give alone; a search on another image of the same size is never answered from them.
TEST_F(RegionTest, SharedRegionsOfAReadGiveTheSameAnswersOnlyForTheirFrame) {
    const cv::Mat icon = load_fixture("icon.png");
    const cv::Mat general = load_fixture("general.png");
    cv::Mat frame = noise_frame(600, 500, 3);
    paste(frame, icon, 301, 203);
    paste(frame, general, 80, 60);
    cv::Mat other = noise_frame(600, 500, 4);
    paste(other, icon, 120, 330);
    const Bounds rect{0, 0, 600, 500};

    struct Search {
        const char* name;
        const cv::Mat* image;
        const cv::Mat* templ;
    };
    const std::vector<Search> searches = {
        {"icon", &frame, &icon},
        {"general", &frame, &general},
        {"icon again", &frame, &icon},
        {"icon on the other frame", &other, &icon},
        {"general on the other frame", &other, &general},
    };
    // The reference answers are taken before any FrameRegions is in scope, so they come from
    // searches that share nothing.
    std::vector<std::optional<common::Target>> alone;
    for (const auto& s : searches) {
        // Both loops clear the table before each search. Otherwise a scale learned by an earlier
        // search could change an answer, and the two runs would not start alike.
        testing::reset_shared_scale_table();
        auto t = screen_template(*s.templ, 600);
        alone.push_back(match_in_rect(t, *s.image, rect, 0.9));
    }

    // Declared before the scope that refers to it, so it is destroyed after the scope has ended.
    FrameRegions regions(frame);
    const FrameRegionsScope scope(regions);
    // Reset here so that the half images made for the reference answers are not counted.
    reset_match_call_counts();
    for (std::size_t i = 0; i < searches.size(); ++i) {
        testing::reset_shared_scale_table();
        auto t = screen_template(*searches[i].templ, 600);
        const auto shared = match_in_rect(t, *searches[i].image, rect, 0.9);
        ASSERT_EQ(shared.has_value(), alone[i].has_value()) << searches[i].name;
        if (shared) {
            EXPECT_EQ(shared->bounds, alone[i]->bounds) << searches[i].name;
            // Exact equality is meant: sharing the copy must not change the calculation at all.
            EXPECT_EQ(shared->confidence, alone[i]->confidence) << searches[i].name;
        }
    }
    // One half image for the three searches of the frame, one for each of the other's.
    EXPECT_EQ(match_call_counts().half_images, 3u);
    // Both answers must exist before they are dereferenced; ASSERT_EQ above only showed that the
    // two runs agree.
    ASSERT_TRUE(alone[0] && alone[3]);
    EXPECT_EQ(alone[3]->bounds.x, 120);
    // The general image was pasted into the first frame only. A region wrongly reused for the
    // other frame would find it at (80, 60).
    EXPECT_FALSE(alone[4]);
}

// This is a coarse filter at half size: it may say false only when every template could be scored
// and all scored too low. Whatever cannot be scored is kept, since dropping it could lose a real
// match.
TEST(AnyTemplateInRect, KeepsACandidateUnlessEveryTemplateScoredLow) {
    const cv::Mat icon = load_fixture("icon.png");
    cv::Mat frame = noise_frame(400, 400, 10);
    paste(frame, icon, 200, 200);
    cv::Mat half;
    // The rectangles in the cases are in full-frame pixels while the search runs on this half
    // image: the icon at 200 is found near 100, and an 80 x 80 region becomes 40 x 40.
    cv::resize(frame, half, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
    TemplateEntry entry;
    entry.image = icon;
    cv::resize(icon, entry.half_image, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
    TemplateEntry big = entry;
    big.half_image = load_fixture("general.png");
    TemplateEntry flat = entry;
    // All its pixels are equal, and without variation a normalised correlation has no meaningful
    // score.
    flat.half_image = cv::Mat(6, 6, CV_8UC1, cv::Scalar(9));

    const std::vector<TemplateEntry> none;
    const std::vector<TemplateEntry> one = {entry};
    const std::vector<TemplateEntry> too_big = {big};
    const std::vector<TemplateEntry> unusable = {flat};
    // An empty template list gives false because nothing could match. A threshold of -1.0 is the
    // lowest score a normalised correlation can give, so even an absent template reaches it. A
    // region 1 pixel wide has no full column left at half size, which makes it unscorable and
    // therefore kept.
    struct Case {
        const char* name;
        const std::vector<TemplateEntry>* entries;
        Bounds rect;
        double threshold;
        bool keep;
    } cases[] = {
        {"no templates", &none, {180, 180, 60, 60}, 0.5, false},
        {"template present", &one, {180, 180, 60, 60}, 0.8, true},
        {"template absent", &one, {0, 0, 80, 80}, 0.8, false},
        {"score exactly reachable", &one, {0, 0, 80, 80}, -1.0, true},
        {"half image larger than the region", &too_big, {0, 0, 80, 80}, 0.8, true},
        {"flat half image", &unusable, {0, 0, 80, 80}, 0.8, true},
        {"empty region", &one, {0, 0, 1, 80}, 0.8, true},
        {"region outside the frame", &one, {900, 900, 80, 80}, 0.8, true},
        {"negative origin", &one, {-100, 0, 80, 80}, 0.8, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(any_template_in_rect(half, *c.entries, c.threshold, c.rect), c.keep) << c.name;
    }
}

}  // namespace
}  // namespace corvane::vision
