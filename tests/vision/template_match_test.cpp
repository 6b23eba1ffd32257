#include "vision/template_match.hpp"

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_frames.hpp"
#include "vision/template_entry.hpp"

namespace corvane::vision {
namespace {

using test::load_fixture;
using test::noise_frame;
using test::paste;
using test::resized;

cv::Mat checkerboard(int size) {
    cv::Mat m(size, size, CV_8UC1);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x)
            m.at<std::uint8_t>(y, x) = ((x + y) % 2) ? 255 : 0;
    }
    return m;
}

TEST(TemplateUsable, RefusesEmptyFlatAndTinyTemplates) {
    cv::Mat textured(3, 3, CV_8UC1, cv::Scalar(10));
    textured.at<std::uint8_t>(1, 1) = 11;
    cv::Mat narrow(3, 2, CV_8UC1, cv::Scalar(0));
    narrow.at<std::uint8_t>(0, 0) = 255;
    cv::Mat low(2, 3, CV_8UC1, cv::Scalar(0));
    low.at<std::uint8_t>(0, 0) = 255;
    struct Case {
        const char* name;
        cv::Mat templ;
        bool usable;
    } cases[] = {
        {"empty", cv::Mat(), false},
        {"flat", cv::Mat(10, 10, CV_8UC1, cv::Scalar(128)), false},
        {"two columns", narrow, false},
        {"two rows", low, false},
        {"3x3 with one different pixel", textured, true},
        {"fixture", load_fixture("general.png"), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(template_usable(c.templ), c.usable) << c.name;
}

TEST(MatchTemplateOnce, CentreIsTopLeftPlusTruncatedHalves) {
    const cv::Mat templ = load_fixture("icon.png")(cv::Rect(0, 0, 7, 5)).clone();
    cv::Mat frame = noise_frame(80, 60, 1);
    paste(frame, templ, 10, 20);
    const auto hit = match_template_once(frame, templ, 7, 5, 0.9);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->x, 10 + 3);
    EXPECT_EQ(hit->y, 20 + 2);
    EXPECT_GT(hit->score, 0.999);
}

TEST(MatchTemplateOnce, FloorEqualToTheMaximumIsAHit) {
    const cv::Mat templ = load_fixture("icon.png");
    const cv::Mat frame = noise_frame(100, 100, 2);  // the template is not in it
    const auto any = match_template_once(frame, templ, templ.cols, templ.rows, -2.0);
    ASSERT_TRUE(any);
    EXPECT_TRUE(match_template_once(frame, templ, templ.cols, templ.rows, any->score));
    EXPECT_FALSE(
        match_template_once(frame, templ, templ.cols, templ.rows, std::nextafter(any->score, 2.0)));
}

TEST(MatchTemplateOnce, NothingForLargerTemplatesAndOpenCvErrors) {
    const cv::Mat templ = load_fixture("general.png");
    EXPECT_FALSE(match_template_once(noise_frame(59, 100, 3), templ, 60, 60, -2.0));
    EXPECT_FALSE(match_template_once(noise_frame(100, 59, 3), templ, 60, 60, -2.0));
    EXPECT_FALSE(match_template_once(cv::Mat(), templ, 60, 60, -2.0));
    // A colour image against a grey template makes matchTemplate throw: read as no match.
    cv::Mat colour(100, 100, CV_8UC3, cv::Scalar(1, 2, 3));
    EXPECT_FALSE(match_template_once(colour, templ, 60, 60, -2.0));
    EXPECT_FALSE(match_template_scales(colour, templ, 0.5, std::vector<double>{1.0}));
}

TEST(ScaleCandidates, WidthOnlyAndWithHeightRatio) {
    const std::vector<double> nine = {1.0, 1.0, 0.9, 1.1, 0.8, 1.25, 1.4, 1.5, 0.65};
    const std::vector<double> seventeen = {2, 0.5, 1,   0.45, 0.55, 0.4, 0.625, 0.75, 0.325,
                                           1, 1.8, 2.2, 1.6,  2.5,  2.8, 3,     1.3};
    const auto a = scale_candidates(1.0);
    ASSERT_EQ(a.size(), nine.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(a[i], nine[i], 1e-12) << i;
    const auto b = scale_candidates(2.0, 0.5);
    ASSERT_EQ(b.size(), seventeen.size());
    for (std::size_t i = 0; i < b.size(); ++i)
        EXPECT_NEAR(b[i], seventeen[i], 1e-12) << i;
}

class MatchScales : public ::testing::Test {
protected:
    void SetUp() override { reset_match_call_counts(); }
    cv::Mat templ_ = load_fixture("general.png");
};

TEST_F(MatchScales, SkipsBadScalesTinyAndOversizedSizesAndRepeats) {
    cv::Mat frame = noise_frame(200, 100, 4);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 0.04 gives 2 px; 1.8 gives 108 px, taller than the frame.
    const std::vector<double> nothing_to_try = {nan, inf, -1.0, 0.05, 4.5, 0.04, 1.8};
    EXPECT_FALSE(match_template_scales(frame, templ_, 0.5, nothing_to_try));
    EXPECT_EQ(match_call_counts().full_size, 0u);
    EXPECT_EQ(match_call_counts().half_size, 0u);

    // A noisy copy scores below 0.97, so only the repeat check keeps the second 1.0 from running.
    paste(frame, test::with_noise(templ_, 25, 1), 120, 20);
    reset_match_call_counts();
    const std::vector<double> repeated = {1.0, 1.0};
    const auto hit = match_template_scales(frame, templ_, 0.5, repeated);
    ASSERT_TRUE(hit);
    EXPECT_LT(hit->score, 0.97);
    EXPECT_EQ(match_call_counts().full_size, 1u);
    EXPECT_EQ(hit->x, 150);
    EXPECT_EQ(hit->y, 50);
}

TEST_F(MatchScales, UsesAreaBelowOneAndCubicAbove) {
    for (const double s : {0.8, 1.25}) {
        cv::Mat frame = noise_frame(200, 200, 5);
        const cv::Mat pasted = resized(templ_, s);
        paste(frame, pasted, 30, 40);
        const std::vector<double> scales = {s};
        const auto hit = match_template_scales(frame, templ_, 0.5, scales);
        ASSERT_TRUE(hit) << s;
        EXPECT_GT(hit->score, 0.9999) << s;
        EXPECT_EQ(hit->width, pasted.cols);
        EXPECT_EQ(hit->x, 30 + pasted.cols / 2);
    }
}

TEST_F(MatchScales, PrefilterMakesOneHalfImageAndDropsHopelessScales) {
    const cv::Mat frame = noise_frame(300, 300, 6);  // no template: half-size scores stay low
    const std::vector<double> scales = {1.0, 0.9, 1.1, 0.8};
    EXPECT_FALSE(match_template_scales(frame, templ_, 0.8, scales));
    EXPECT_EQ(match_call_counts().half_images, 1u);
    EXPECT_EQ(match_call_counts().half_size, 4u);
    EXPECT_EQ(match_call_counts().full_size, 0u);  // every half-size score was below 0.5
}

TEST_F(MatchScales, SmallTemplatesSkipThePrefilter) {
    const cv::Mat small = load_fixture("icon.png")(cv::Rect(0, 0, 5, 5)).clone();
    cv::Mat frame = noise_frame(100, 100, 7);
    paste(frame, small, 40, 40);
    const std::vector<double> scales = {1.0};
    ASSERT_TRUE(match_template_scales(frame, small, 0.8, scales));
    EXPECT_EQ(match_call_counts().half_images, 0u);
    EXPECT_EQ(match_call_counts().half_size, 0u);
    EXPECT_EQ(match_call_counts().full_size, 1u);
}

TEST_F(MatchScales, FlatHalfTemplateIsStillMatchedAtFullSize) {
    const cv::Mat board = checkerboard(8);  // its 4 x 4 half copy averages to one grey
    cv::Mat frame = noise_frame(100, 100, 8);
    paste(frame, board, 20, 30);
    const std::vector<double> scales = {1.0};
    const auto hit = match_template_scales(frame, board, 0.8, scales);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->x, 24);
    EXPECT_EQ(hit->y, 34);
    EXPECT_EQ(match_call_counts().half_size, 0u);
    EXPECT_EQ(match_call_counts().full_size, 1u);
}

TEST_F(MatchScales, NearPerfectHitStopsTheSweep) {
    cv::Mat frame = noise_frame(200, 200, 9);
    paste(frame, templ_, 50, 50);
    const std::vector<double> scales = {1.0, 1.1, 0.9};
    const auto hit = match_template_scales(frame, templ_, 0.5, scales);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->scale, 1.0);
    EXPECT_EQ(match_call_counts().full_size, 1u);
}

TEST_F(MatchScales, TiesGoToTheLaterScale) {
    const cv::Mat flat(120, 120, CV_8UC1, cv::Scalar(0));     // every window scores 0
    const std::vector<double> scales = {0.9, 1.0, 1.1, 3.0};  // 3.0 does not fit
    const auto hit = match_template_scales(flat, templ_, 0.0, scales);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->scale, 1.1);
    EXPECT_EQ(hit->score, 0.0);
}

TEST(WholeFrameSearches, WidthRatioScalesAndTheReference1080Sweep) {
    const cv::Mat templ = load_fixture("general.png");
    // Width ratio 2.0: 1.3 (= 0.65 x 2) is one of its nine scales.
    cv::Mat frame = noise_frame(300, 200, 10);
    paste(frame, resized(templ, 1.3), 100, 60);
    const auto box = find_template_box(frame, templ, 0.9, 2.0);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->width, 78);
    EXPECT_EQ(box->x, 100 + 39);
    const auto point = find_template_scaled(frame, templ, 0.9, 2.0);
    ASSERT_TRUE(point);
    EXPECT_EQ(point->x, box->x);

    // 270 x 2340 is width ratio 0.25 and height ratio 1.0: 0.65 comes from the height ratio only.
    cv::Mat tall = noise_frame(270, 2340, 11);
    paste(tall, resized(templ, 0.65), 50, 1000);
    EXPECT_FALSE(find_template_scaled(tall, templ, 0.9, 0.25));
    const auto ref = find_template_ref1080(tall, templ, 0.9);
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->x, 50 + 39 / 2);
    EXPECT_EQ(ref->y, 1000 + 39 / 2);
}

TemplateEntry entry_of(const cv::Mat& image, std::string label) {
    TemplateEntry e;
    e.label = std::move(label);
    e.image = image;
    e.width = image.cols;
    e.height = image.rows;
    return e;
}

TEST(FindTemplateEntry, ScalesOnlyWhenAskedOrReferenced) {
    const cv::Mat templ = load_fixture("general.png");
    cv::Mat frame = noise_frame(1620, 160, 12);  // width ratio 1.5 against 1080
    paste(frame, resized(templ, 1.5), 200, 40);
    std::vector<TemplateEntry> entries = {entry_of(templ, "gem")};
    entries[0].gem_amount = 5;

    EXPECT_FALSE(find_template_entry(frame, entries, 0.9, false));
    const auto scaled = find_template_entry(frame, entries, 0.9, true);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->label, "gem");
    EXPECT_EQ(scaled->gem_amount, 5u);
    EXPECT_EQ(scaled->width, 90);
    EXPECT_EQ(scaled->x, 200 + 45);

    // A reference width makes the entry scale even without scale_to_frame.
    entries[0].reference_width = 1080;
    EXPECT_TRUE(find_template_entry(frame, entries, 0.9, false));
}

TEST(FindTemplateEntry, LaterEntryWinsATie) {
    const cv::Mat templ = load_fixture("general.png");
    cv::Mat frame = noise_frame(200, 200, 13);
    paste(frame, templ, 10, 10);
    const std::vector<TemplateEntry> entries = {entry_of(templ, "first"),
                                                entry_of(templ, "second")};
    const auto hit = find_template_entry(frame, entries, 0.9, false);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->label, "second");
}

// Scores made ahead, side by side, change neither the result nor what the sweeps count; a frame
// with the template found at full size and one without.
TEST(PreparePrefilters, LeavesResultsAndCountsAsTheSweepsAlone) {
    const cv::Mat general = load_fixture("general.png");
    const cv::Mat icon = load_fixture("icon.png");
    cv::Mat with = noise_frame(700, 600, 14);
    paste(with, resized(general, 1.25), 300, 200);
    const cv::Mat without = noise_frame(700, 600, 15);
    std::vector<TemplateEntry> entries = {entry_of(icon, "icon"), entry_of(general, "general")};
    for (auto& e : entries)
        e.reference_width = 700;
    for (const cv::Mat* frame : {static_cast<const cv::Mat*>(&with), &without}) {
        reset_match_call_counts();
        const auto alone = find_template_entry(*frame, entries, 0.8, true);
        const MatchCallCounts alone_counts = match_call_counts();
        for (const std::size_t threads : {2u, 8u}) {
            SCOPED_TRACE(threads);
            const HalvedImage halved(*frame);
            reset_match_call_counts();
            const auto ahead = find_template_entry(halved, entries, 0.8, true, threads);
            ASSERT_EQ(ahead.has_value(), alone.has_value());
            if (alone) {
                EXPECT_EQ(ahead->label, alone->label);
                EXPECT_EQ(ahead->score, alone->score);
                EXPECT_EQ(ahead->x, alone->x);
                EXPECT_EQ(ahead->width, alone->width);
            }
            EXPECT_EQ(match_call_counts().half_size, alone_counts.half_size);
            EXPECT_EQ(match_call_counts().full_size, alone_counts.full_size);
        }
    }
    ASSERT_TRUE(find_template_entry(with, entries, 0.8, true));
    EXPECT_FALSE(find_template_entry(without, entries, 0.8, true));
}

// Work ahead of a labelled search stops where its sweeps do: the template found at its own size
// (its first scale) ends its sweep, so its other sizes get no full-size score and the next
// template, whose half-size scores miss the floor that hit raised, gets none either; the scores
// of what the sweeps do reach are made.
TEST(PrepareLabelledSearch, ScoresOnlyWhatTheSweepsReach) {
    const cv::Mat general = load_fixture("general.png");
    const cv::Mat icon = load_fixture("icon.png");
    cv::Mat frame = noise_frame(700, 600, 14);
    paste(frame, general, 300, 200);
    const std::vector<PrefilterWork> work = {{&general, {1.0, 0.95, 1.05}, 0.8},
                                             {&icon, {1.0, 0.9}, 0.8}};
    const HalvedImage halved(frame);
    prepare_labelled_search(halved, work, 4);

    struct Case {
        const cv::Mat* templ;
        double scale;
        bool matched;
    };
    const Case cases[] = {{&general, 1.0, true},
                          {&general, 0.95, false},
                          {&general, 1.05, false},
                          {&icon, 1.0, false},
                          {&icon, 0.9, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.templ->cols << " px at " << c.scale);
        const auto size = sweep_size(*c.templ, c.scale, frame.size());
        ASSERT_TRUE(size);
        const auto copies = scaled_copies(*c.templ, size->width, size->height, c.scale < 1.0);
        const HalvedImage::MadeScores made = halved.made_scores(copies);
        ASSERT_TRUE(made.half);
        ASSERT_TRUE(*made.half);
        EXPECT_FALSE(made.full);
        ASSERT_EQ(made.match.has_value(), c.matched);
        if (c.matched) {
            ASSERT_TRUE(*made.match);
            EXPECT_GE((*made.match)->score, 0.97);
        } else if (c.templ == &icon) {
            EXPECT_LT(**made.half, 0.7);  // below the prefilter's limit at the raised floor
        }
    }
    // What was made is what the search itself finds.
    std::vector<TemplateEntry> entries = {entry_of(general, "general"), entry_of(icon, "icon")};
    const auto found = find_template_entry(halved, entries, 0.8, false);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->label, "general");
    EXPECT_EQ(found->x, 300 + general.cols / 2);
}

// The full-size score made with its bands side by side is the one made on one thread, for
// budgets below, at and above the number of bands, with the template present and absent; and a
// clear miss is told by it.
TEST(HalvedImageFullSizeBest, BandsSideBySideGiveTheOneThreadScore) {
    const cv::Mat general = load_fixture("general.png");
    cv::Mat with = noise_frame(500, 1300, 16);
    paste(with, test::with_noise(general, 10, 7), 200, 770);
    const cv::Mat without = noise_frame(500, 1300, 17);
    const auto copies = scaled_copies(general, 60, 60, false);
    ASSERT_TRUE(copies);
    for (const cv::Mat* frame : {static_cast<const cv::Mat*>(&with), &without}) {
        const HalvedImage alone(*frame);
        const auto one = alone.full_size_best(copies);
        ASSERT_TRUE(one);
        for (const std::size_t threads : {2u, 5u, 8u}) {
            SCOPED_TRACE(threads);
            const HalvedImage halved(*frame);
            EXPECT_EQ(halved.full_size_best(copies, threads), one);
            EXPECT_EQ(halved.full_size_best(copies), one);  // made once
        }
        EXPECT_EQ(alone.clearly_below(copies, 0.8), frame == &without);
    }
}

// An image given a thread budget scores its prefilter with the half copy's bands side by side and
// runs matchTemplate in strips: the same half-size score, the same best window and score, and the
// same sweep, with the template pasted low on a tall image (the last bands and strips) or absent.
TEST(HalvedImageThreads, ScoresAsTheOneThreadImage) {
    const cv::Mat general = load_fixture("general.png");
    cv::Mat with = noise_frame(700, 1600, 21);
    paste(with, test::with_noise(general, 10, 9), 420, 1480);
    paste(with, general, 40, 1200);
    const cv::Mat without = noise_frame(700, 1600, 22);
    for (const cv::Mat* frame : {static_cast<const cv::Mat*>(&with), &without}) {
        for (const int side : {general.cols, 48, 90}) {
            SCOPED_TRACE(side);
            const auto copies = scaled_copies(general, side, side, side < general.cols);
            ASSERT_TRUE(copies);
            const HalvedImage alone(*frame);
            const auto half = alone.prefilter_score(copies);
            const auto match = alone.full_match(copies);
            ASSERT_TRUE(half);
            ASSERT_TRUE(match);
            for (const std::size_t threads : {2u, 3u, 8u}) {
                SCOPED_TRACE(threads);
                const HalvedImage halved(*frame, threads);
                EXPECT_EQ(halved.prefilter_score(copies), half);
                const auto got = halved.full_match(copies);
                ASSERT_TRUE(got);
                EXPECT_EQ(got->score, match->score);
                EXPECT_EQ(got->location, match->location);
            }
        }
        const std::vector<double> scales = {0.5, 0.75, 1.0, 1.25};
        const auto one = match_template_scales(HalvedImage(*frame), general, 0.6, scales);
        const auto spread = match_template_scales(HalvedImage(*frame, 3), general, 0.6, scales);
        ASSERT_EQ(one.has_value(), spread.has_value());
        ASSERT_EQ(one.has_value(), frame == &with);
        if (one) {
            EXPECT_EQ(spread->score, one->score);
            EXPECT_EQ(spread->x, one->x);
            EXPECT_EQ(spread->y, one->y);
            EXPECT_EQ(spread->scale, one->scale);
        }
    }
}

// Sizes of every band shape and of the whole image, made together with all their bands side by
// side, score as each made alone on one thread; a size already made is not made again, and a
// repeated or missing size changes nothing.
TEST(HalvedImageFullSizeBest, SizesMadeTogetherScoreAsEachAlone) {
    const cv::Mat general = load_fixture("general.png");
    cv::Mat frame = noise_frame(500, 1300, 18);
    paste(frame, test::with_noise(general, 10, 8), 120, 900);
    std::vector<std::shared_ptr<const ScaledCopies>> sizes;
    for (const int side : {60, 100, 180, 44})  // bands of 320 rows, of 640 rows, the whole image
        sizes.push_back(scaled_copies(general, side, side, side < 60));
    for (const auto& copies : sizes)
        ASSERT_TRUE(copies);
    std::vector<std::optional<double>> alone;
    for (const auto& copies : sizes) {
        const HalvedImage one(frame);
        alone.push_back(one.full_size_best(copies));
        ASSERT_TRUE(alone.back());
    }
    for (const std::size_t threads : {1u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        const HalvedImage halved(frame);
        ASSERT_EQ(halved.full_size_best(sizes[3]), alone[3]);
        auto asked = sizes;
        asked.push_back(sizes[0]);
        asked.push_back(nullptr);
        halved.make_full_size_bests(asked, threads);
        for (std::size_t i = 0; i < sizes.size(); ++i)
            EXPECT_EQ(halved.full_size_best(sizes[i]), alone[i]) << i;
    }
}

// Searches over many small images, the floor rising from image to image as a caller's walk
// raises it: the matches made ahead, side by side, change neither a result nor a count. Crops
// with the template at its own size, with it turned slightly and without it.
TEST(PrepareEntrySearches, LeavesResultsAndCountsAsTheSearchesAlone) {
    const cv::Mat general = load_fixture("general.png");
    const cv::Mat icon = load_fixture("icon.png");
    std::vector<cv::Mat> crops;
    for (int i = 0; i < 6; ++i) {
        cv::Mat crop = noise_frame(110, 100, 20 + i);
        if (i % 3 == 0)
            paste(crop, general, 20 + i, 15);
        if (i % 3 == 1)
            paste(crop, resized(general, 1.05), 10, 10);
        crops.push_back(crop);
    }
    const std::vector<TemplateEntry> entries = {entry_of(icon, "icon"),
                                                entry_of(general, "general")};
    const auto walk = [&](const std::vector<std::unique_ptr<HalvedImage>>& images) {
        double floor = 0.5;
        std::vector<std::optional<LabelledMatch>> found;
        for (const auto& image : images) {
            for (const TemplateEntry& entry : entries) {
                found.push_back(find_template_entry(*image, std::span(&entry, 1), floor, false));
                if (found.back())
                    floor = found.back()->score;
            }
        }
        return found;
    };
    const auto halves = [&] {
        std::vector<std::unique_ptr<HalvedImage>> images;
        for (const cv::Mat& crop : crops)
            images.push_back(std::make_unique<HalvedImage>(crop));
        return images;
    };
    reset_match_call_counts();
    const auto alone = walk(halves());
    const MatchCallCounts alone_counts = match_call_counts();
    ASSERT_TRUE(alone.front());  // the first crop raises the floor at once
    for (const std::size_t threads : {2u, 8u}) {
        SCOPED_TRACE(threads);
        const auto images = halves();
        std::vector<EntrySearch> searches;
        for (const auto& image : images)
            for (const TemplateEntry& entry : entries)
                searches.push_back({image.get(), &entry});
        reset_match_call_counts();
        prepare_entry_searches(searches, 0.5, false, threads);
        const auto ahead = walk(images);
        ASSERT_EQ(ahead.size(), alone.size());
        for (std::size_t i = 0; i < alone.size(); ++i) {
            ASSERT_EQ(ahead[i].has_value(), alone[i].has_value()) << i;
            if (!alone[i])
                continue;
            EXPECT_EQ(ahead[i]->label, alone[i]->label) << i;
            EXPECT_EQ(ahead[i]->score, alone[i]->score) << i;
            EXPECT_EQ(std::pair(ahead[i]->x, ahead[i]->y), std::pair(alone[i]->x, alone[i]->y));
        }
        EXPECT_EQ(match_call_counts().half_size, alone_counts.half_size);
        EXPECT_EQ(match_call_counts().full_size, alone_counts.full_size);
    }
}

TEST(ScaledTemplate, ResizesCubicAndKeepsOnlyTheLabel) {
    TemplateEntry base = entry_of(load_fixture("general.png"), "stats");
    base.gem_amount = 3;
    base.reference_width = 720;
    base.in_between_angle = true;
    const auto copy = scaled_template(base, 0.65);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->label, "stats");
    EXPECT_EQ(copy->width, 39);
    EXPECT_EQ(copy->height, 39);
    EXPECT_FALSE(copy->gem_amount);
    EXPECT_FALSE(copy->reference_width);
    EXPECT_FALSE(copy->in_between_angle);
    EXPECT_TRUE(copy->half_image.empty());
    EXPECT_FALSE(scaled_template(base, 0.0));
    EXPECT_FALSE(scaled_template(entry_of(cv::Mat(), "empty"), 1.0));
}

}  // namespace
}  // namespace corvane::vision
