/*
 * Drives the cached template-scale lookup with noise frames that either hold a template pasted at
 * a known scale or hold none. Each lookup reads and updates one LockedScaleCache and may also use
 * a table shared by all caches, so the tests check the returned match, the cache snapshot and the
 * table rows. Call counters tell a single-scale retry from a full sweep, and they are reset just
 * before the call being measured. Time comes from a fake clock that moves only when a test moves
 * it.
 */
#include "vision/scale_cache.hpp"

#include <chrono>
#include <stdexcept>

#include <gtest/gtest.h>

#include "support/test_frames.hpp"

namespace corvane::vision {
namespace {

using namespace std::chrono_literals;
using test::load_fixture;
using test::noise_frame;
using test::paste;
using test::resized;

// The leading colons in ::testing pick GoogleTest; plain testing:: in the bodies below is the
// project's own namespace of test hooks for the shared table.
class ScaleCacheTest : public ::testing::Test {
protected:
    // The shared table and the call counters outlive a test, so both start clean here; a leftover
    // row could seed a scale and change how many scales a lookup tries.
    void SetUp() override {
        testing::reset_shared_scale_table();
        reset_match_call_counts();
        // With the clock standing still, a recorded time can be compared for equality with
        // now_mono() after the call.
        clock_.set_auto_advance(false);
    }
    // Leaves no rows behind for other tests in the process, and ends the poisoned state that one
    // test below puts the table in.
    void TearDown() override { testing::reset_shared_scale_table(); }

    // A frame of `w` x `h` with the template pasted at `scale` (or without it).
    cv::Mat frame_with(int w, int h, double scale, unsigned seed = 1) const {
        cv::Mat frame = noise_frame(w, h, seed);
        // A scale of 0 leaves pure noise, which the tests use as a sure miss.
        if (scale > 0)
            paste(frame, resized(templ_, scale), 20, 20);
        return frame;
    }

    // Looks the template up with a threshold of 0.8. Without ref_w the frame's own width is the
    // reference width, so a 300-wide frame gives a reference of 300.
    std::optional<TemplateMatch> match(LockedScaleCache& cache, const cv::Mat& frame,
                                       double ref_w = 0) {
        return match_cached_scale(cache, frame, templ_, 0.8, frame.cols, frame.rows,
                                  ReferenceSize{ref_w > 0 ? ref_w : frame.cols, std::nullopt},
                                  clock_);
    }

    cv::Mat templ_ = load_fixture("general.png");
    common::FakeClock clock_;
};

TEST_F(ScaleCacheTest, FreshCacheSweepsAndBecomesGoodOrSizeKnown) {
    LockedScaleCache good;
    const auto hit = match(good, frame_with(300, 200, 1.0));
    ASSERT_TRUE(hit);
    auto state = good.snapshot();
    EXPECT_EQ(state.state, ScaleState::good);
    EXPECT_EQ(state.scale, 1.0);
    EXPECT_EQ(state.since, clock_.now_mono());
    EXPECT_EQ(state.frame_width, 300);

    // A second cache is needed because a good cache stays good after a miss; only one without a
    // known scale ends as size_known.
    LockedScaleCache missed;
    EXPECT_FALSE(match(missed, frame_with(300, 200, 0)));
    state = missed.snapshot();
    EXPECT_EQ(state.state, ScaleState::size_known);
    EXPECT_EQ(state.frame_height, 200);
    EXPECT_GT(match_call_counts().half_size, 0u);  // the sweep ran
}

TEST_F(ScaleCacheTest, AMissWithinFiveSecondsRunsNoSweep) {
    LockedScaleCache cache;
    ASSERT_TRUE(match(cache, frame_with(300, 200, 1.0)));
    const auto swept_at = cache.snapshot().since;
    // Same size as the first frame, so the remembered scale still applies and elapsed time alone
    // decides whether a sweep runs.
    const cv::Mat empty_frame = frame_with(300, 200, 0);

    clock_.advance(4999ms);
    reset_match_call_counts();
    EXPECT_FALSE(match(cache, empty_frame));
    // Only the one remembered scale was tried (and dropped by the prefilter).
    EXPECT_EQ(match_call_counts().half_size, 1u);
    EXPECT_EQ(match_call_counts().full_size, 0u);
    // A miss without a sweep must not renew the time. The wait runs from the last sweep, so 4999
    // ms plus the 1 ms below makes it due; renewing here would put it off with every miss.
    EXPECT_EQ(cache.snapshot().since, swept_at);

    clock_.advance(1ms);  // 5 whole seconds
    reset_match_call_counts();
    EXPECT_FALSE(match(cache, empty_frame));
    EXPECT_GT(match_call_counts().half_size, 1u);
    const auto after = cache.snapshot();
    EXPECT_EQ(after.since, clock_.now_mono());
    EXPECT_EQ(after.state, ScaleState::good);  // a sweep keeps a good cache good
    EXPECT_EQ(after.scale, 1.0);
}

TEST_F(ScaleCacheTest, ContentForAnotherFrameSizeCountsAsNothing) {
    LockedScaleCache cache;
    ASSERT_TRUE(match(cache, frame_with(300, 200, 1.0)));
    reset_match_call_counts();
    // The reference stays at 300 so that only the frame width differs, and the clock has not
    // moved, so the sweep can't be due to the five-second rule.
    EXPECT_FALSE(match(cache, frame_with(320, 200, 0), 300));  // same instant, other size
    EXPECT_GT(match_call_counts().half_size, 1u);
    const auto state = cache.snapshot();
    // Unlike a miss at the same size, this one drops the good state, since the old scale was
    // learnt on a 300-wide frame.
    EXPECT_EQ(state.state, ScaleState::size_known);
    EXPECT_EQ(state.frame_width, 320);
}

TEST_F(ScaleCacheTest, BackwardsClockCountsAsNoTimePassed) {
    LockedScaleCache cache;
    ASSERT_TRUE(match(cache, frame_with(300, 200, 1.0)));
    // This clock reads 60 s before the time stored in the cache. The elapsed time would be
    // negative, and the single half-size call below shows that it triggers no sweep. The match()
    // helper is bypassed because it always passes clock_.
    common::FakeClock earlier(clock_.now_mono() - 60s, clock_.now_wall());
    reset_match_call_counts();
    EXPECT_FALSE(match_cached_scale(cache, frame_with(300, 200, 0), templ_, 0.8, 300, 200,
                                    ReferenceSize{300, std::nullopt}, earlier));
    EXPECT_EQ(match_call_counts().half_size, 1u);
}

TEST_F(ScaleCacheTest, OnlyHitsOfAtLeast094AreRecorded) {
    // A noisy copy scores in [0.8, 0.94): returned, but it teaches nothing.
    cv::Mat noisy = noise_frame(300, 200, 2);
    paste(noisy, test::with_noise(templ_, 40, 3), 20, 20);
    LockedScaleCache cache;
    const auto weak = match(cache, noisy);
    ASSERT_TRUE(weak);
    EXPECT_LT(weak->score, 0.94);
    // The hit passed the 0.8 threshold and was returned, yet the cache ends as it would after a
    // miss: only the frame size is known.
    EXPECT_EQ(cache.snapshot().state, ScaleState::size_known);
    EXPECT_TRUE(testing::shared_scale_rows().empty());

    LockedScaleCache strong;
    ASSERT_TRUE(match(strong, frame_with(300, 200, 1.0)));
    EXPECT_EQ(strong.snapshot().state, ScaleState::good);
    const auto rows = testing::shared_scale_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].frame_width, 300);
    EXPECT_EQ(rows[0].frame_height, 200);
    // Rows hold the scale as it would be for a 1080-wide reference: 1.0 * 300 / 1080, about 0.278.
    EXPECT_NEAR(rows[0].normalised_scale, 300 / 1080.0, 1e-12);
}

TEST_F(ScaleCacheTest, SharedTableKeepsTheEightMostRecentSizes) {
    ScreenTemplate t;
    t.image = templ_;
    // Nine widths, 1000 to 1008, go into eight places. The newest row is at the front, so 1008
    // leads and 1000, the oldest, is dropped.
    for (int i = 0; i < 9; ++i)
        remember_scale(t, 1000 + i, 2000, 1.0, 0.95, 1080, clock_);
    auto rows = testing::shared_scale_rows();
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows.front().frame_width, 1008);
    EXPECT_EQ(rows.back().frame_width, 1001);

    // A size already in the table is replaced and moved to the front; the row count stays at eight
    // and no other size is pushed out.
    remember_scale(t, 1004, 2000, 0.5, 0.99, 1080, clock_);
    rows = testing::shared_scale_rows();
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows.front().frame_width, 1004);
    EXPECT_EQ(rows.front().normalised_scale, 0.5);
    int copies = 0;
    for (const auto& r : rows)
        copies += r.frame_width == 1004;
    EXPECT_EQ(copies, 1);

    remember_scale(t, 1100, 2000, 1.0, 0.93, 1080, clock_);  // below 0.94: not recorded
    EXPECT_EQ(testing::shared_scale_rows().front().frame_width, 1004);
}

TEST_F(ScaleCacheTest, SharedScaleSeedsTemplatesOfOtherReferenceWidths) {
    // Scale 1.5 of a template cut at 720 wide is 1.0 for a 1080-wide one.
    ScreenTemplate learner;
    learner.image = templ_;
    // Leaves the table with exactly one row, normalised as 1.5 * 720 / 1080 = 1.0.
    const auto learn = [&] {
        testing::reset_shared_scale_table();
        remember_scale(learner, 400, 300, 1.5, 0.99, 720, clock_);
    };
    learn();
    ASSERT_EQ(testing::shared_scale_rows().size(), 1u);
    EXPECT_NEAR(testing::shared_scale_rows()[0].normalised_scale, 1.0, 1e-12);

    // The stored 1.0 becomes 1.0 for a 1080-wide reference and 1080 / 720 = 1.5 for a 720-wide
    // one. The pasted scales lie a tenth below and above that: 0.9 and 1.1, then 1.35 and 1.65.
    struct Case {
        double reference_width;
        double pasted_scale;  // one of the quick scales for that reference width
    } cases[] = {{1080, 0.9}, {1080, 1.1}, {720, 1.35}, {720, 1.65}};
    for (const auto& c : cases) {
        learn();  // each hit below re-teaches the table its own scale
        // An empty cache has no scale of its own, so a quick hit can only be seeded from the
        // shared table.
        LockedScaleCache fresh;
        reset_match_call_counts();
        cv::Mat frame = noise_frame(400, 300, 4);
        paste(frame, resized(templ_, c.pasted_scale), 100, 100);
        const auto hit = match_cached_scale(fresh, frame, templ_, 0.8, 400, 300,
                                            ReferenceSize{c.reference_width, std::nullopt}, clock_);
        ASSERT_TRUE(hit) << c.reference_width << " " << c.pasted_scale;
        EXPECT_NEAR(hit->scale, c.pasted_scale, 1e-9);
        EXPECT_LE(match_call_counts().full_size, 3u) << "no full sweep after a quick hit";
    }
}

TEST_F(ScaleCacheTest, CacheStaysUsableAfterAThreadFailedInsideIt) {
    LockedScaleCache cache;
    EXPECT_THROW(cache.with_lock([](ScaleCache&) -> int { throw std::runtime_error("fault"); }),
                 std::runtime_error);
    // The same cache must still lock and record a hit, so an exception thrown under its lock may
    // neither leave it held nor disable the cache.
    EXPECT_TRUE(match(cache, frame_with(300, 200, 1.0)));
    EXPECT_EQ(cache.snapshot().state, ScaleState::good);
}

// A poisoned table reads as empty and ignores new rows, while each cache goes on learning from its
// own sweeps.
TEST_F(ScaleCacheTest, PoisonedSharedTableIsOutOfUseButMatchingWorks) {
    ScreenTemplate t;
    t.image = templ_;
    remember_scale(t, 300, 200, 1.0, 0.99, 300, clock_);
    ASSERT_TRUE(shared_scale_known(300, 200));
    testing::poison_shared_scale_table();
    EXPECT_FALSE(shared_scale_known(300, 200));

    LockedScaleCache cache;
    const auto hit = match(cache, frame_with(300, 200, 1.0));
    ASSERT_TRUE(hit);
    EXPECT_EQ(cache.snapshot().state, ScaleState::good);
    EXPECT_TRUE(testing::shared_scale_rows().empty());
    remember_scale(t, 500, 200, 1.0, 0.99, 300, clock_);
    EXPECT_FALSE(shared_scale_known(500, 200));
}

TEST_F(ScaleCacheTest, ACopyOwnsItsCache) {
    LockedScaleCache original;
    ASSERT_TRUE(match(original, frame_with(300, 200, 1.0)));
    LockedScaleCache copy = original;
    EXPECT_EQ(copy.snapshot().state, ScaleState::good);
    // Emptying the copy must leave the original good, which shows that the two share no state.
    copy.with_lock([](ScaleCache& c) { c.state = ScaleState::empty; });
    EXPECT_EQ(original.snapshot().state, ScaleState::good);
}

// The ordered lookup over four templates leaves the same index, caches and shared table with any
// thread budget as match_cached_scale run one after the other: the gem's template is third, and
// the fourth (the same template, so it would hit too) must stay as it was.
TEST_F(ScaleCacheTest, OrderedLookupMatchesTheSequentialRunWithAnyThreadBudget) {
    const cv::Mat frame = frame_with(400, 300, 1.0);
    const cv::Mat others[] = {load_fixture("icon.png"), load_fixture("stats.png"), templ_, templ_};
    // Ten seconds is past the five-second wait, so the size_known caches are due for a sweep. It
    // also marks the fourth cache: if that time changes, the cache was written to.
    const auto long_ago = clock_.now_mono() - 10s;
    const ScaleCache starts[] = {
        ScaleCache{}, ScaleCache{ScaleState::size_known, 0.0, long_ago, 400, 300}, ScaleCache{},
        ScaleCache{ScaleState::size_known, 0.0, long_ago, 400, 300}};
    // Lookups change the caches, so each run needs a new set with the same starting contents.
    const auto fresh_caches = [&] {
        std::vector<LockedScaleCache> caches(4);
        for (std::size_t i = 0; i < caches.size(); ++i)
            caches[i].with_lock([&](ScaleCache& c) { c = starts[i]; });
        return caches;
    };

    std::vector<LockedScaleCache> sequential = fresh_caches();
    std::optional<std::size_t> expected_index;
    for (std::size_t i = 0; i < sequential.size(); ++i) {
        if (match_cached_scale(sequential[i], frame, others[i], 0.8, 400, 300,
                               ReferenceSize{400, std::nullopt}, clock_)) {
            expected_index = i;
            // Stopping at the first hit leaves the fourth cache at its starting value, which is
            // what the threaded runs are compared with.
            break;
        }
    }
    ASSERT_EQ(expected_index, std::optional<std::size_t>(2));
    // Copied now because the loop below resets the table for each thread budget.
    const auto expected_rows = testing::shared_scale_rows();
    ASSERT_EQ(expected_rows.size(), 1u);

    for (const std::size_t threads : {0u, 1u, 2u, 4u, 8u}) {
        SCOPED_TRACE(threads);
        // Without this, the row from the previous run would seed quick scales, and this run would
        // not start from the same state as the sequential one.
        testing::reset_shared_scale_table();
        std::vector<LockedScaleCache> caches = fresh_caches();
        // Each lookup holds pointers to a cache and a template, so caches must not be resized
        // while the lookups are in use.
        std::vector<CachedScaleLookup> lookups;
        for (std::size_t i = 0; i < caches.size(); ++i)
            lookups.push_back({&caches[i], &others[i], ReferenceSize{400, std::nullopt}});
        const HalvedImage halved(frame);
        // The counters are cleared after halved is built, yet one half image is still counted
        // below, so it is made during the lookup and not by the constructor.
        reset_match_call_counts();
        EXPECT_EQ(first_cached_scale_hit(lookups, halved, 0.8, 400, 300, threads, clock_),
                  expected_index);
        EXPECT_EQ(match_call_counts().half_images, 1u);  // one half frame for every template
        EXPECT_GT(match_call_counts().full_size, 0u);    // helper threads' runs are counted here
        for (std::size_t i = 0; i < caches.size(); ++i) {
            const ScaleCache got = caches[i].snapshot();
            const ScaleCache want = sequential[i].snapshot();
            EXPECT_EQ(got.state, want.state) << i;
            EXPECT_EQ(got.scale, want.scale) << i;
            EXPECT_EQ(got.since, want.since) << i;
            EXPECT_EQ(got.frame_width, want.frame_width) << i;
        }
        // Trying the fourth template ahead of time is allowed, but its result must not be recorded
        // once the third has hit.
        EXPECT_EQ(caches[3].snapshot().since, long_ago);
        const auto rows = testing::shared_scale_rows();
        ASSERT_EQ(rows.size(), expected_rows.size());
        EXPECT_EQ(rows[0].normalised_scale, expected_rows[0].normalised_scale);
    }

    // No hit anywhere: every cache records its sweep.
    const cv::Mat empty_frame = frame_with(400, 300, 0);
    std::vector<LockedScaleCache> caches = fresh_caches();
    std::vector<CachedScaleLookup> lookups;
    for (std::size_t i = 0; i < caches.size(); ++i)
        lookups.push_back({&caches[i], &others[i], ReferenceSize{400, std::nullopt}});
    const HalvedImage halved(empty_frame);
    EXPECT_FALSE(first_cached_scale_hit(lookups, halved, 0.8, 400, 300, 4, clock_));
    for (auto& cache : caches) {
        EXPECT_EQ(cache.snapshot().state, ScaleState::size_known);
        // With no hit to stop the order, all four are written: the two that began empty and the
        // two that held long_ago now carry the current time.
        EXPECT_EQ(cache.snapshot().since, clock_.now_mono());
    }
}

}  // namespace
}  // namespace corvane::vision
