/*
 * Checks the clocks that other code waits on, in both modes of FakeClock and on the real
 * SystemClock. With auto-advance a sleep or an unready wait moves the fake time to its deadline at
 * once; in manual mode the thread blocks until advance() or a notification arrives. Waits follow
 * condition variable rules: the caller holds the lock, and the result tells whether the predicate
 * held. The longest durations and instants get their own tests because adding them to the current
 * time could overflow.
 */
#include "common/clock.hpp"

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::common {
namespace {

using namespace std::chrono_literals;

TEST(FakeClock, AutoAdvanceSleepTakesNoRealTime) {
    FakeClock clock;
    const auto mono0 = clock.now_mono();
    const auto wall0 = clock.now_wall();
    const auto real0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 288; ++i)
        clock.sleep_for(300s);  // a day of 5-minute waits
    // 288 waits of 300 s make 86400 s, and the monotonic time, the wall time and the slept total
    // must all agree on it.
    EXPECT_EQ(clock.now_mono() - mono0, 86400s);
    EXPECT_EQ(clock.now_wall() - wall0, 86400s);
    EXPECT_EQ(clock.slept(), 86400s);
    // A loose real-time bound: it catches actual sleeping without failing on a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - real0, 5s);
}

TEST(FakeClock, WaitUntilReturnsAtDeadlineOrWhenReady) {
    FakeClock clock;
    std::mutex mutex;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lock(mutex);
    const auto start = clock.now_mono();
    EXPECT_FALSE(clock.wait_for(lock, cv, 300s, [] { return false; }));
    EXPECT_EQ(clock.now_mono() - start, 300s);
    // A predicate that already holds returns without moving the time, so the total stays at 300 s.
    EXPECT_TRUE(clock.wait_for(lock, cv, 300s, [] { return true; }));
    EXPECT_EQ(clock.now_mono() - start, 300s);
}

TEST(FakeClock, ManualModeBlocksUntilAdvanced) {
    FakeClock clock;
    clock.set_auto_advance(false);
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        clock.sleep_for(10s);
        woke = true;
    });
    // Advancing before the sleeper has registered would start its 10 s from a later time, and the
    // 4 s and 6 s below would no longer reach the deadline.
    while (clock.slept() == 0s)
        std::this_thread::yield();  // the sleeper has taken its deadline
    clock.advance(4s);
    // A real pause, giving a sleeper that wrongly woke at 4 s time to set the flag.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(woke.load());
    // 4 s and 6 s add up to exactly 10 s, so reaching the deadline is enough to wake.
    clock.advance(6s);
    sleeper.join();
    EXPECT_TRUE(woke.load());
}

TEST(FakeClock, ManualWaitSeesNotifier) {
    FakeClock clock;
    clock.set_auto_advance(false);
    std::mutex mutex;
    std::condition_variable cv;
    bool flag = false;
    std::thread notifier([&] {
        std::this_thread::sleep_for(10ms);
        // The flag is written under the waiter's mutex, so the change cannot slip in between the
        // predicate check and the wait. If this thread runs first, the waiter finds the flag
        // already set.
        std::lock_guard<std::mutex> held(mutex);
        flag = true;
        cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(clock.wait_for(lock, cv, 1h, [&] { return flag; }));
    // Had the wait come back early, the notifier could still need this mutex, and joining while
    // holding it would hang.
    lock.unlock();
    notifier.join();
}

// The longest wait means "until ready": its deadline must not wrap into the past.
TEST(Clock, LongestWaitsWaitUntilReady) {
    struct Case {
        std::string name;
        std::function<std::shared_ptr<Clock>()> make;
    };
    const std::vector<Case> cases = {
        {"system clock", [] { return std::make_shared<SystemClock>(); }},
        {"fake clock, manual",
         [] {
             auto fake = std::make_shared<FakeClock>();
             fake->set_auto_advance(false);
             return fake;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool until : {false, true}) {
            SCOPED_TRACE(until ? "wait_until the largest instant"
                               : "wait_for the largest duration");
            // A fresh clock, mutex and flag for each pass, so that no earlier wait affects the
            // next one.
            auto clock = c.make();
            std::mutex mutex;
            std::condition_variable cv;
            bool flag = false;
            std::thread notifier([&] {
                std::this_thread::sleep_for(10ms);
                std::lock_guard<std::mutex> held(mutex);
                flag = true;
                cv.notify_all();
            });
            std::unique_lock<std::mutex> lock(mutex);
            const auto ready = [&] { return flag; };
            // Both forms are needed: wait_until is handed the largest instant directly, while
            // wait_for has to add the largest duration to the current time. A wrapped deadline
            // would return false before the notifier sets the flag.
            EXPECT_TRUE(until ? clock->wait_until(lock, cv, MonoTime::max(), ready)
                              : clock->wait_for(lock, cv, Duration::max(), ready));
            lock.unlock();
            notifier.join();
        }
    }
}

// An auto-advancing fake clock runs a never-ready longest wait to the clock's end; its wall time
// stops at the largest instant instead of wrapping.
TEST(FakeClock, LongestAutoAdvancedWaitEndsAtTheClocksEnd) {
    for (const bool until : {false, true}) {
        SCOPED_TRACE(until ? "wait_until" : "wait_for");
        FakeClock clock;
        std::mutex mutex;
        std::condition_variable cv;
        std::unique_lock<std::mutex> lock(mutex);
        const auto never = [] { return false; };
        EXPECT_FALSE(until ? clock.wait_until(lock, cv, MonoTime::max(), never)
                           : clock.wait_for(lock, cv, Duration::max(), never));
        EXPECT_EQ(clock.now_mono(), MonoTime::max());
        EXPECT_EQ(clock.now_wall(), WallTime::max());
        // Even at the end of time, where one more second cannot be added, a ready wait still
        // succeeds.
        EXPECT_TRUE(clock.wait_for(lock, cv, 1s, [] { return true; }));
    }
}

TEST(SystemClock, SleepsForReal) {
    auto clock = system_clock();
    const auto start = clock->now_mono();
    clock->sleep_for(5ms);
    // Just a lower bound, as a real sleep may last longer than asked.
    EXPECT_GE(clock->now_mono() - start, 5ms);
}

TEST(AgeMs, WholeMillisecondsAndZeroForTheFuture) {
    const MonoTime now = FakeClock().now_mono();
    // The age is cut down, not rounded: 1999600 us gives 1999. A negative offset puts the instant
    // after now, and it must give 0, as the unsigned result would otherwise become huge.
    const struct {
        Duration before_now;
        std::uint64_t age;
    } cases[] = {
        {1999600us, 1999}, {0ns, 0},  {999999ns, 0}, {1ms, 1},
        {3s, 3000},        {-1ns, 0}, {-5s, 0},      {86400s, 86'400'000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(age_ms(now - c.before_now, now), c.age) << c.before_now.count();
}

}  // namespace
}  // namespace corvane::common
