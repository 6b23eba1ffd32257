#include "detector/static_pass.hpp"

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "support/moving_frames.hpp"
#include "support/test_frames.hpp"
#include "vision/scale_cache.hpp"

namespace corvane::detector {
namespace {

using common::Bounds;
using common::LogLevel;
using test::load_fixture;
using test::noise_frame;
using test::paste;
using vision::LabelledMatch;
using vision::ScaleState;
using vision::TemplateEntry;

TemplateEntry entry_of(const cv::Mat& image, std::string label, std::uint64_t gem_amount = 1) {
    TemplateEntry e;
    e.label = std::move(label);
    e.gem_amount = gem_amount;
    e.image = image;
    e.width = image.cols;
    e.height = image.rows;
    return e;
}

class StaticPassTest : public ::testing::Test {
protected:
    void SetUp() override { vision::testing::reset_shared_scale_table(); }
    void TearDown() override { vision::testing::reset_shared_scale_table(); }

    // A detector over the given templates, each cut at the width of the frames below.
    GemDetector detector(std::vector<TemplateEntry> templates, int reference_width = 400) {
        GemDetector d;
        for (auto& t : templates)
            t.reference_width = reference_width;
        d.static_templates = std::move(templates);
        d.static_scale_caches.resize(d.static_templates.size());
        return d;
    }

    cv::Mat gem_ = load_fixture("static_gem.png");
    cv::Mat other_ = load_fixture("general.png");
};

TEST_F(StaticPassTest, NoStaticTemplatesGiveNothing) {
    GemDetector d;
    cv::Mat frame = noise_frame(400, 300, 1);
    paste(frame, gem_, 100, 100);
    EXPECT_FALSE(detect_static_gems(d, frame));
    EXPECT_FALSE(match_static_template(d, frame, LabelledMatch{{}, "gem", 0, 125, 112, 50, 25}));
    EXPECT_FALSE(scan_static_templates(d, frame, Bounds{100, 100, 50, 25}));
}

TEST_F(StaticPassTest, UnknownScaleGoesStraightToTheLabelledSearch) {
    GemDetector d = detector({entry_of(other_, "other"), entry_of(gem_, "gem", 5)});
    cv::Mat frame = noise_frame(400, 300, 2);
    paste(frame, gem_, 100, 100);
    common::LogCapture log;
    const auto hit = detect_static_gems(d, frame);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->label, "gem");
    EXPECT_EQ(hit->gem_amount, 5u);
    EXPECT_EQ(hit->x, 125);
    EXPECT_EQ(hit->y, 112);
    // The caches were not consulted.
    for (const auto& c : d.static_scale_caches)
        EXPECT_EQ(c.snapshot().state, ScaleState::empty);
    EXPECT_TRUE(log.contains(LogLevel::info, "app_lib::detector",
                             "[static] Detected 'gem' at (125, 112) conf=1.000"));
}

TEST_F(StaticPassTest, KnownScaleRunsCachedPassesInOrderUntilTheFirstHit) {
    cv::Mat frame = noise_frame(400, 300, 3);
    paste(frame, gem_, 100, 100);
    vision::ScreenTemplate seed;
    vision::remember_scale(seed, 400, 300, 1.0, 0.99, 400);  // the table now knows 400 x 300

    // The first template is absent: its cached pass runs (and misses), the second hits.
    GemDetector d =
        detector({entry_of(other_, "other"), entry_of(gem_, "gem"), entry_of(other_, "third")});
    const auto hit = detect_static_gems(d, frame);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->label, "gem");
    EXPECT_EQ(d.static_scale_caches[0].snapshot().state, ScaleState::size_known);
    EXPECT_EQ(d.static_scale_caches[1].snapshot().state, ScaleState::good);
    EXPECT_EQ(d.static_scale_caches[2].snapshot().state, ScaleState::empty);  // never reached

    // No cached hit: no labelled search, no answer, no log line.
    common::LogCapture log;
    GemDetector absent = detector({entry_of(other_, "other")});
    EXPECT_FALSE(detect_static_gems(absent, frame));
    EXPECT_EQ(log.count(LogLevel::info, "app_lib::detector", "[static]"), 0u);
}

TEST_F(StaticPassTest, EveryCacheGoodForTheFrameSizeAlsoMeansKnown) {
    cv::Mat frame = noise_frame(400, 300, 4);
    paste(frame, gem_, 100, 100);
    GemDetector d = detector({entry_of(gem_, "gem")});
    vision::testing::poison_shared_scale_table();  // the table can tell nothing
    d.static_scale_caches[0].with_lock([](vision::ScaleCache& c) {
        c = vision::ScaleCache{ScaleState::good, 1.0, {}, 400, 300};
    });
    vision::reset_match_call_counts();
    ASSERT_TRUE(detect_static_gems(d, frame));
    // One cached pass at the known scale, then the labelled search.
    EXPECT_GE(vision::match_call_counts().full_size, 2u);
    EXPECT_EQ(d.static_scale_caches[0].snapshot().state, ScaleState::good);
}

// The pass on a drawn battle screen (the HUD panel, the gem at a known place, other icons) gives
// the same answers to the bit, and leaves the same caches and shared scale, whatever share of the
// pool it runs on: with the scale unknown (the labelled sweep alone) and known (the cached passes
// side by side first). The screen is drawn at half size to keep the sweeps short.
TEST_F(StaticPassTest, ABattleScreenGivesTheSameAnswersOnAnyThreadBudget) {
    cv::Mat frame;
    cv::resize(test::grey_of(test::battle_frame()), frame, cv::Size(540, 1200), 0, 0,
               cv::INTER_AREA);
    paste(frame, test::resized(gem_, 1.35), 150, 750);  // the templates are cut at 400 wide
    const cv::Mat icon = load_fixture("icon.png");      // icons that are no template
    paste(frame, test::resized(icon, 0.8), 60, 1050);
    paste(frame, test::resized(icon, 1.3), 330, 420);

    struct Run {
        std::vector<std::optional<LabelledMatch>> hits;
        std::vector<vision::ScaleCache> caches;
        std::vector<vision::SharedScaleRow> shared;
    };
    const auto run = [&](std::size_t threads) {
        vision::testing::reset_shared_scale_table();
        GemDetector d = detector(
            {entry_of(other_, "other"), entry_of(gem_, "gem", 5), entry_of(other_, "third")});
        Run out;
        out.hits.push_back(detect_static_gems(d, frame, threads));
        vision::ScreenTemplate seed;
        vision::remember_scale(seed, frame.cols, frame.rows, 1.35, 0.99, 400);
        out.hits.push_back(detect_static_gems(d, frame, threads));
        for (const auto& c : d.static_scale_caches)
            out.caches.push_back(c.snapshot());
        out.shared = vision::testing::shared_scale_rows();
        return out;
    };
    const Run alone = run(1);
    ASSERT_TRUE(alone.hits[0]);
    EXPECT_EQ(alone.hits[0]->label, "gem");
    ASSERT_TRUE(alone.hits[1]);
    EXPECT_EQ(alone.caches[0].state, ScaleState::size_known);  // its cached pass missed
    EXPECT_EQ(alone.caches[1].state, ScaleState::good);
    EXPECT_EQ(alone.caches[2].state, ScaleState::empty);  // never reached
    for (const std::size_t threads : {2u, 3u, 7u, 8u, 64u}) {
        SCOPED_TRACE(threads);
        const Run pooled = run(threads);
        for (std::size_t k = 0; k < alone.hits.size(); ++k) {
            ASSERT_EQ(pooled.hits[k].has_value(), alone.hits[k].has_value()) << k;
            if (!alone.hits[k])
                continue;
            EXPECT_EQ(pooled.hits[k]->label, alone.hits[k]->label) << k;
            EXPECT_EQ(pooled.hits[k]->score, alone.hits[k]->score) << k;
            EXPECT_EQ(std::pair(pooled.hits[k]->x, pooled.hits[k]->y),
                      std::pair(alone.hits[k]->x, alone.hits[k]->y))
                << k;
            EXPECT_EQ(std::pair(pooled.hits[k]->width, pooled.hits[k]->height),
                      std::pair(alone.hits[k]->width, alone.hits[k]->height))
                << k;
        }
        for (std::size_t i = 0; i < alone.caches.size(); ++i) {
            EXPECT_EQ(pooled.caches[i].state, alone.caches[i].state) << i;
            EXPECT_EQ(pooled.caches[i].scale, alone.caches[i].scale) << i;
            EXPECT_EQ(pooled.caches[i].frame_width, alone.caches[i].frame_width) << i;
        }
        ASSERT_EQ(pooled.shared.size(), alone.shared.size());
        for (std::size_t r = 0; r < alone.shared.size(); ++r)
            EXPECT_EQ(pooled.shared[r].normalised_scale, alone.shared[r].normalised_scale) << r;
    }
}

TEST_F(StaticPassTest, MatchStaticTemplateRefindsACandidate) {
    cv::Mat frame = noise_frame(400, 300, 5);
    paste(frame, gem_, 0, 0);                          // at the corner
    paste(frame, test::resized(gem_, 1.2), 200, 150);  // 60 x 30
    // Two templates labelled "gem": the first (the real one) is always used.
    const GemDetector d = detector({entry_of(gem_, "gem"), entry_of(other_, "gem")});

    const auto near =
        match_static_template(d, frame, LabelledMatch{7, "gem", 0.1, 233, 163, 60, 30});
    ASSERT_TRUE(near);
    EXPECT_EQ(near->gem_amount, 7u);
    EXPECT_EQ(near->x, 230);
    EXPECT_EQ(near->y, 165);
    EXPECT_EQ(near->width, 60);
    EXPECT_EQ(near->height, 30);
    EXPECT_GT(near->score, 0.99);

    // Near the corner the box is clipped at 0 and the gem is still found.
    const auto corner =
        match_static_template(d, frame, LabelledMatch{{}, "gem", 0, 20, 10, 50, 25});
    ASSERT_TRUE(corner);
    EXPECT_EQ(corner->x, 25);
    EXPECT_EQ(corner->y, 12);

    EXPECT_FALSE(match_static_template(d, frame, LabelledMatch{{}, "gem", 0, -200, -200, 50, 25}));
    EXPECT_FALSE(match_static_template(d, frame, LabelledMatch{{}, "gem", 0, 900, 100, 50, 25}));
    EXPECT_FALSE(match_static_template(d, frame, LabelledMatch{{}, "ruby", 0, 233, 163, 60, 30}));
    EXPECT_FALSE(match_static_template(d, frame, LabelledMatch{{}, "gem", 0, 233, 163, 0, 30}));
    // Too far from where the candidate says: the padded box does not reach the gem.
    EXPECT_FALSE(match_static_template(d, frame, LabelledMatch{{}, "gem", 0, 330, 165, 60, 30}));
}

TEST_F(StaticPassTest, CandidateWidthsForABox) {
    const auto c = sorted_unique_candidates(100, 100, entry_of(gem_, "gem"));  // 50 x 25
    EXPECT_EQ(c.widths, (std::vector<std::int32_t>{96, 100, 104, 108, 112, 116, 192, 200, 208, 216,
                                                   224, 232}));
    EXPECT_EQ(c.aspect, 2.0);
    EXPECT_EQ(common::round_to_pixel(100 / c.aspect), 50);
    // Equal bases collapse; a zero-height template counts as height 1.
    TemplateEntry square = entry_of(other_, "square");
    EXPECT_EQ(sorted_unique_candidates(25, 25, square).widths,
              (std::vector<std::int32_t>{24, 25, 26, 27, 28, 29}));
    square.height = 0;
    EXPECT_EQ(sorted_unique_candidates(10, 10, square).aspect, 60.0);
}

TEST_F(StaticPassTest, ScanTakesTheBestAndTheLaterOfEqualScores) {
    cv::Mat frame = noise_frame(400, 300, 6);
    paste(frame, test::resized(gem_, 1.04), 150, 100);  // 52 x 26
    const GemDetector d = detector({entry_of(gem_, "first"), entry_of(gem_, "second")});
    const auto hit = scan_static_templates(d, frame, Bounds{150, 100, 50, 25});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->label, "second");
    EXPECT_EQ(hit->width, 52);
    EXPECT_EQ(hit->height, 26);
    EXPECT_EQ(hit->x, 176);
    EXPECT_EQ(hit->y, 113);
}

TEST_F(StaticPassTest, WidthScansBestAndFirst) {
    // On a flat frame every window scores 0, so with threshold 0 every width is an equal hit.
    const cv::Mat flat(200, 200, CV_8UC1, cv::Scalar(0));
    GemDetector d = detector({entry_of(gem_, "gem")});
    d.static_match_threshold = 0.0;
    const std::int32_t widths[] = {40, 50, 60};
    const WidthScan scan{d.static_templates[0], 100, 100, widths, 2.0};
    const auto best = scan_scales_static(d, flat, scan);
    const auto first = first_scale_static(d, flat, scan);
    ASSERT_TRUE(best);
    ASSERT_TRUE(first);
    EXPECT_EQ(best->width, 60);
    EXPECT_EQ(best->height, 30);
    EXPECT_EQ(first->width, 40);

    const std::int32_t none[] = {0};
    EXPECT_FALSE(
        scan_scales_static(d, flat, WidthScan{d.static_templates[0], 100, 100, none, 2.0}));
}

TEST_F(StaticPassTest, BestStaticMatchWithoutTemplatesKeepsTheBestPassedIn) {
    const GemDetector empty;
    const LabelledMatch sentinel{3, "kept", 0.5, 1, 2, 3, 4};
    const auto kept =
        best_static_match(empty, noise_frame(100, 100, 7), Bounds{0, 0, 50, 50}, sentinel);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->label, "kept");
    EXPECT_FALSE(
        best_static_match(empty, noise_frame(100, 100, 7), Bounds{0, 0, 50, 50}, std::nullopt));

    // A better match replaces it; a worse one leaves it.
    cv::Mat frame = noise_frame(300, 300, 8);
    paste(frame, gem_, 100, 100);
    const GemDetector d = detector({entry_of(gem_, "gem")});
    const auto replaced = best_static_match(d, frame, Bounds{100, 100, 50, 25}, sentinel);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->label, "gem");
    const LabelledMatch perfect{3, "perfect", 2.0, 1, 2, 3, 4};
    EXPECT_EQ(best_static_match(d, frame, Bounds{100, 100, 50, 25}, perfect)->label, "perfect");
}

}  // namespace
}  // namespace corvane::detector
