// The loop's timing rules: which frames are current, once_per_frame's pacing and the pass wait.

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "engine/runtime/jobs.hpp"
#include "engine/runtime/loop.hpp"
#include "engine/runtime/results.hpp"
#include "support/test_frame.hpp"

namespace corvane::engine::runtime {
namespace {

using namespace std::chrono_literals;

TEST(FrameIsCurrent, JudgesSetUpEpochAndAge) {
    // Well past the clock's zero, so that subtracting two seconds stays positive.
    const common::MonoTime now = common::MonoTime{} + 100s;
    const FrameContext current{"SIM123", "com.example.game", 3, 5};
    struct Case {
        const char* name;
        // Applied to a spec that matches in all respects, so a row shows the effect of its one
        // change.
        std::function<void(test::TestFrameSpec&)> change;
        common::MonoTime now;
        bool expected;
    };
    // Frames are captured at now - 2s, so the first four rows move only the judging time. Ages of
    // exactly 2 s and exactly 0 are accepted; one nanosecond beyond either end is refused, so a
    // capture time in the future is not current.
    const std::vector<Case> cases = {
        {"2 s old", [](auto&) {}, now, true},
        {"one nanosecond more", [](auto&) {}, now + 1ns, false},
        {"captured after now", [](auto&) {}, now - 2s - 1ns, false},
        {"captured at now", [](auto&) {}, now - 2s, true},
        {"another epoch", [](auto& s) { s.input_epoch = 8; }, now, false},
        {"another device", [](auto& s) { s.device = "emulator-5554"; }, now, false},
        {"another package", [](auto& s) { s.package = "com.other"; }, now, false},
        {"another device generation", [](auto& s) { s.device_generation = 2; }, now, false},
        {"another settings generation", [](auto& s) { s.settings_generation = 4; }, now, false},
        {"stamped none", [](auto& s) { s.input_epoch = adb::no_input_epoch; }, now, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestFrameSpec spec;
        spec.device = "SIM123";
        spec.package = "com.example.game";
        spec.device_generation = 3;
        spec.settings_generation = 5;
        spec.input_epoch = 7;
        spec.captured_at = now - 2s;
        // Must follow the matching values above, which would otherwise overwrite the change.
        c.change(spec);
        auto frame = test::make_test_frame(spec);
        EXPECT_EQ(frame_is_current(*frame, current, 7, c.now), c.expected);
    }
}

TEST(FrameIsCurrent, AFrameStampedNoneIsStaleEvenWhileTheEpochIsNone) {
    // A manual gesture makes the current epoch none too; the frame must not match it.
    test::TestFrameSpec spec;
    spec.input_epoch = adb::no_input_epoch;
    spec.captured_at = common::MonoTime{} + 10s;
    auto frame = test::make_test_frame(spec);
    // The context comes from the frame itself and the age is zero, so the epoch is the only thing
    // left that can refuse it.
    EXPECT_FALSE(
        frame_is_current(*frame, context_of(*frame), adb::no_input_epoch, spec.captured_at));
}

TEST(OncePerFrame, OneJobPerFrameAndPacedBetweenFrames) {
    // Keeps one entry per job kind, holding the time and settings generation of the last frame
    // accepted.
    JobPacing pacing;
    const common::MonoTime t0 = common::MonoTime{} + 50s;
    EXPECT_TRUE(once_per_frame(pacing, "static", t0, 1, 1s));
    // The interval of zero takes pacing out of this check and the next, leaving only the rule that
    // a frame must be newer than the last one accepted.
    EXPECT_FALSE(once_per_frame(pacing, "static", t0, 1, 0s)) << "the same frame twice";
    EXPECT_FALSE(once_per_frame(pacing, "static", t0 - 1s, 1, 0s)) << "an older frame";
    // A refusal must leave the entry alone. Had t0 + 600ms been stored, the call at t0 + 1s would
    // be only 400 ms later and would be refused too.
    EXPECT_FALSE(once_per_frame(pacing, "static", t0 + 600ms, 1, 1s)) << "inside the interval";
    EXPECT_TRUE(once_per_frame(pacing, "moving", t0 + 600ms, 1, 1s)) << "kinds are apart";
    // The interval is measured between frame times, not calls, and its end is inclusive: exactly 1
    // s is enough.
    EXPECT_TRUE(once_per_frame(pacing, "static", t0 + 1s, 1, 1s)) << "at the interval";
    EXPECT_EQ(pacing.at("static").frame_at, t0 + 1s);
}

TEST(OncePerFrame, AnEntryOfAnOlderSettingsGenerationCountsAsAbsent) {
    JobPacing pacing;
    const common::MonoTime t0 = common::MonoTime{} + 50s;
    ASSERT_TRUE(once_per_frame(pacing, "wave", t0, 1, 500ms));
    // The same frame under the same generation would be refused; generation 2 makes the earlier
    // entry irrelevant, and the accepted call overwrites it.
    EXPECT_TRUE(once_per_frame(pacing, "wave", t0, 2, 500ms));
    EXPECT_EQ(pacing.at("wave").settings_generation, 2u);
}

// Delegates to a fake clock and records every sleep; `on_sleep` runs after each one.
class SleepRecorder final : public common::Clock {
public:
    common::MonoTime now_mono() const override { return fake.now_mono(); }
    common::WallTime now_wall() const override { return fake.now_wall(); }
    // The callback comes last, so it sees the time already moved on and the sleep already listed.
    void sleep_for(common::Duration duration) override {
        sleeps.push_back(duration);
        fake.sleep_for(duration);
        // Calling an empty std::function throws, and most cases set no callback.
        if (on_sleep)
            on_sleep();
    }
    bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                    common::MonoTime deadline, const std::function<bool()>& ready) override {
        // Passed straight through: such waits do not appear in sleeps.
        return fake.wait_until(lock, cv, deadline, ready);
    }

    // Public so that a test can advance the time directly without recording a sleep.
    common::FakeClock fake;
    std::vector<common::Duration> sleeps;
    std::function<void()> on_sleep;
};

TEST(WaitPollInterval, SleepsTheRestOfTheIntervalInSlices) {
    struct Case {
        const char* name;
        common::Duration pass_took;
        double interval;
        std::vector<common::Duration> sleeps;
    };
    // The interval is held between 0.1 s and 30 s, and a value that is not finite becomes 1 s.
    // What the pass used is subtracted and the rest is slept in slices of at most 100 ms. For the
    // NaN row, 1000 - 750 leaves 250 ms: 100, 100 and 50. A pass longer than its interval, 150 ms
    // against 100 ms, leaves nothing to sleep.
    const std::vector<Case> cases = {
        {"40 ms pass", 40ms, 0.1, {60ms}},
        {"150 ms pass", 150ms, 0.1, {}},
        {"0.05 s counts as 0.1", 40ms, 0.05, {60ms}},
        {"31 s counts as 30", 29'950ms, 31.0, {50ms}},
        {"not finite counts as 1",
         750ms,
         std::numeric_limits<double>::quiet_NaN(),
         {100ms, 100ms, 50ms}},
        {"infinite counts as 1", 950ms, std::numeric_limits<double>::infinity(), {50ms}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder for each row, so sleeps holds that row's slices only.
        SleepRecorder clock;
        std::atomic<bool> running{true};
        // Taken before the advance, which stands for the time the pass used.
        auto start = clock.now_mono();
        clock.fake.advance(c.pass_took);
        wait_poll_interval(clock, start, c.interval, running);
        EXPECT_EQ(clock.sleeps, c.sleeps);
    }
}

TEST(WaitPollInterval, AFlagClearedDuringASliceReturnsAfterIt) {
    SleepRecorder clock;
    std::atomic<bool> running{true};
    // Clears the flag at the end of the first slice. The full second would take ten slices, so a
    // single recorded one shows that the flag is checked between them.
    clock.on_sleep = [&] { running = false; };
    wait_poll_interval(clock, clock.now_mono(), 1.0, running);
    EXPECT_EQ(clock.sleeps, std::vector<common::Duration>{100ms});
}

TEST(WaitPollInterval, AClearFlagReturnsAtOnce) {
    SleepRecorder clock;
    // The flag is already clear, so it has to be checked before the first slice; checking only
    // afterwards would leave one sleep recorded.
    std::atomic<bool> running{false};
    wait_poll_interval(clock, clock.now_mono(), 1.0, running);
    EXPECT_TRUE(clock.sleeps.empty());
}

}  // namespace
}  // namespace corvane::engine::runtime
