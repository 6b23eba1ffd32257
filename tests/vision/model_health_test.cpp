/*
 * Feeds frame times, errors and retries into a health record and checks the verdicts and the
 * fields they leave behind. record_model_frame takes a time in ms or an error text; a fallback
 * stores its reason and the next retry time, and finish_model_retry then brings the model back or
 * schedules another wait. Exact comparisons of waits need a clock that moves only when a test
 * advances it.
 */
#include "vision/model_health.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/clock.hpp"

namespace corvane::vision {
namespace {

using std::chrono::seconds;
using Kind = FrameVerdict::Kind;

class ModelHealthTest : public ::testing::Test {
protected:
    common::MonoTime now() const { return clock_.now_mono(); }
    common::FakeClock clock_;
    ModelHealth health_;
};

// All times are equal, so the median is 900 ms from the first frame on; only the number of frames
// turns the warning into a fallback.
TEST_F(ModelHealthTest, SlowFramesWarnUntilTwentyOfThemFallBack) {
    for (int frame = 1; frame <= 19; ++frame) {
        const FrameVerdict verdict = record_model_frame(health_, 900.0, now());
        ASSERT_EQ(verdict.kind, Kind::warning) << frame;
        EXPECT_EQ(verdict.text, "slow frame (900 ms, median 900 ms)");
    }
    const FrameVerdict twentieth = record_model_frame(health_, 900.0, now());
    EXPECT_EQ(twentieth.kind, Kind::fallback);
    EXPECT_EQ(twentieth.text, "model too slow (median 900 ms over 20 frames)");
    EXPECT_EQ(health_.fallback_reason, twentieth.text);
    EXPECT_EQ(health_.retry_at, now() + seconds(600));
}

// The frame being judged counts in its own median: 100, 800 and 1000.4 give 800, while the first
// two alone would give 450. Exactly 800 ms is still ok.
TEST_F(ModelHealthTest, FastFramesAreOkAndASlowOneWarnsWithTheMedian) {
    EXPECT_EQ(record_model_frame(health_, 100.0, now()).kind, Kind::ok);
    EXPECT_EQ(record_model_frame(health_, 800.0, now()).kind, Kind::ok);
    const FrameVerdict slow = record_model_frame(health_, 1000.4, now());
    EXPECT_EQ(slow.kind, Kind::warning);
    EXPECT_EQ(slow.text, "slow frame (1000 ms, median 800 ms)");
}

TEST_F(ModelHealthTest, WindowKeepsSixtyRoundedTimesOldestFirstAcrossTheWrap) {
    record_model_frame(health_, 12.34, now());
    record_model_frame(health_, 12.36, now());
    EXPECT_EQ(frame_time_window(health_.frames), (std::vector<double>{12.3, 12.4}));
    // 59 more times make 61 in all, one more than the window holds, so only the oldest, 12.3,
    // drops out.
    for (int ms = 3; ms <= 61; ++ms) {
        record_model_frame(health_, double(ms), now());
    }
    std::vector<double> expected;
    expected.push_back(12.4);
    for (int ms = 3; ms <= 61; ++ms)
        expected.push_back(ms);
    EXPECT_EQ(frame_time_window(health_.frames), expected);
    // After these, 100 times have been recorded and the last 60 are 41 to 100.
    for (int ms = 62; ms <= 100; ++ms) {
        record_model_frame(health_, double(ms), now());
    }
    const std::vector<double> window = frame_time_window(health_.frames);
    ASSERT_EQ(window.size(), 60u);
    EXPECT_EQ(window.front(), 41.0);
    EXPECT_EQ(window.back(), 100.0);
}

TEST_F(ModelHealthTest, FiveErrorsInARowFallBackAndASuccessResetsTheCount) {
    for (std::uint32_t error = 1; error <= 4; ++error) {
        const FrameVerdict verdict = record_model_frame(health_, std::string("boom"), now());
        ASSERT_EQ(verdict.kind, Kind::warning);
        EXPECT_EQ(verdict.text, "model error: boom (" + std::to_string(error) + "/5)");
    }
    EXPECT_EQ(record_model_frame(health_, 10.0, now()).kind, Kind::ok);
    for (int error = 1; error <= 4; ++error) {
        record_model_frame(health_, std::string("boom"), now());
    }
    // The ninth error overall, but the fifth since the success. The fallback text leaves out the
    // counter that the warnings carry.
    const FrameVerdict fifth = record_model_frame(health_, std::string("boom"), now());
    EXPECT_EQ(fifth.kind, Kind::fallback);
    EXPECT_EQ(fifth.text, "model error: boom");
    EXPECT_EQ(health_.fallback_reason, "model error: boom");
}

// The middle comes from the sorted values: 1, 2, 3, 4 gives (2 + 3) / 2 = 2.5. No times give no
// median rather than 0.
TEST(MedianMs, MiddleValueOrMeanOfTheTwo) {
    EXPECT_FALSE(median_ms({}).has_value());
    const std::vector<double> odd = {3, 1, 2};
    const std::vector<double> even = {4, 1, 3, 2};
    EXPECT_EQ(median_ms(odd), 2.0);
    EXPECT_EQ(median_ms(even), 2.5);
}

TEST_F(ModelHealthTest, FailingRetriesDoubleTheWaitUpToAnHour) {
    schedule_model_retry(health_, "too slow", now());
    std::vector<long> waits = {
        std::chrono::duration_cast<seconds>(health_.retry_at - now()).count()};
    for (int retry = 0; retry < 4; ++retry) {
        // Jumping exactly to retry_at makes each new wait count from the moment the retry was due.
        // After 2400 the doubled wait would be 4800 and is cut to 3600.
        clock_.advance(health_.retry_at - now());
        EXPECT_FALSE(finish_model_retry(health_, std::string("boom"), now()));
        waits.push_back(std::chrono::duration_cast<seconds>(health_.retry_at - now()).count());
    }
    EXPECT_EQ(waits, (std::vector<long>{600, 1200, 2400, 3600, 3600}));
    EXPECT_EQ(health_.fallback_reason, "model error: boom");
}

// The limit is inclusive: 800.1 ms fails the retry and 800.0 passes. A slow retry keeps the old
// reason, whereas one that ends in an error replaces it.
TEST_F(ModelHealthTest, RetryMedianAtTheBudgetBringsTheModelBack) {
    schedule_model_retry(health_, "model too slow (median 900 ms over 20 frames)", now());
    EXPECT_FALSE(finish_model_retry(health_, 800.1, now()));
    EXPECT_EQ(health_.fallback_reason, "model too slow (median 900 ms over 20 frames)");
    EXPECT_EQ(health_.retry_delay, seconds(1200));

    health_.errors = 3;
    record_model_frame(health_, 5.0, now());
    EXPECT_TRUE(finish_model_retry(health_, 800.0, now()));
    EXPECT_FALSE(health_.fallback_reason.has_value());
    EXPECT_EQ(health_.frames.size(), 0u);
    EXPECT_EQ(health_.errors, 0u);
    // The wait in force when the model came back is kept, so that a fallback soon afterwards can
    // double it.
    EXPECT_EQ(health_.last_delay, seconds(1200));
    EXPECT_EQ(health_.restored_at, now());
}

// Within the hour 600 becomes 1200, and 2400 becomes 4800, cut to 3600. At exactly 3600 s the hour
// is over and the wait starts again at 600.
TEST_F(ModelHealthTest, FallbackWithinAnHourOfComingBackWaitsTwiceTheDelay) {
    struct Case {
        seconds delay_that_brought_it_back;
        seconds after_coming_back;
        seconds expected_wait;
    };
    const std::vector<Case> cases = {
        {seconds(600), seconds(3599), seconds(1200)},
        {seconds(2400), seconds(10), seconds(3600)},
        {seconds(1200), seconds(3600), seconds(600)},
    };
    for (const Case& c : cases) {
        ModelHealth health;
        schedule_model_retry(health, "slow", now());
        health.retry_delay = c.delay_that_brought_it_back;
        ASSERT_TRUE(finish_model_retry(health, 100.0, now()));
        const common::MonoTime later = now() + c.after_coming_back;
        schedule_model_retry(health, "slow again", later);
        EXPECT_EQ(health.retry_at - later, c.expected_wait) << c.after_coming_back.count();
        EXPECT_EQ(health.retry_delay, c.expected_wait);
    }
}

// Without a fallback reason there is no retry to finish: the call returns true even for an error,
// and the recorded frame stays.
TEST_F(ModelHealthTest, FinishingARetryOfAServingModelChangesNothing) {
    record_model_frame(health_, 5.0, now());
    EXPECT_TRUE(finish_model_retry(health_, std::string("boom"), now()));
    EXPECT_FALSE(health_.fallback_reason.has_value());
    EXPECT_EQ(health_.frames.size(), 1u);
    EXPECT_FALSE(health_.last_delay.has_value());
}

}  // namespace
}  // namespace corvane::vision
