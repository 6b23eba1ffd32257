#include "common/poison_mutex.hpp"

#include <chrono>
#include <condition_variable>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/poison.hpp"

namespace corvane::common {
namespace {

TEST(PoisonMutex, GuardGivesTheValue) {
    PoisonMutex<std::vector<int>> numbers;
    {
        auto guard = numbers.lock();
        ASSERT_TRUE(guard);
        guard.value()->push_back(1);
        (*guard)->push_back(2);
    }
    auto again = numbers.lock();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->get(), (std::vector<int>{1, 2}));
    EXPECT_FALSE(numbers.is_poisoned());
}

// A holder on another thread fails while holding the lock: every later attempt reports it.
TEST(PoisonMutex, ExceptionInsideGuardPoisonsForGood) {
    PoisonMutex<int> counter(0);
    std::thread failing([&] {
        try {
            auto guard = counter.lock();
            ASSERT_TRUE(guard);
            **guard = 41;
            throw std::runtime_error("task failed");
        } catch (const std::runtime_error&) {
        }
    });
    failing.join();

    EXPECT_TRUE(counter.is_poisoned());
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto guard = counter.lock();
        ASSERT_FALSE(guard.has_value());
        EXPECT_STREQ(guard.error().what(), "poisoned lock: another task failed inside");
        auto tried = counter.try_lock();
        EXPECT_FALSE(tried.has_value());
    }
}

// A guard taken while another exception is already being handled is not blamed for it.
TEST(PoisonMutex, GuardInsideCatchBlockDoesNotPoison) {
    PoisonMutex<int> value(0);
    try {
        throw std::runtime_error("earlier failure");
    } catch (const std::runtime_error&) {
        auto guard = value.lock();
        ASSERT_TRUE(guard);
        **guard = 1;
    }
    EXPECT_FALSE(value.is_poisoned());
}

TEST(PoisonMutex, TryLockWhileHeldAndTestHelper) {
    PoisonMutex<int> value(0);
    {
        auto held = value.lock();
        ASSERT_TRUE(held);
        std::thread other([&] {
            auto tried = value.try_lock();
            ASSERT_TRUE(tried.has_value());
            EXPECT_FALSE(tried.value().has_value());
        });
        other.join();
    }
    test::poison(value);
    EXPECT_FALSE(value.lock().has_value());
}

// A condition wait through the guard's lock hands the lock back held: an exception out of the
// wait's predicate still leaves a guard that marks the mutex, and a notified wait sees the value.
TEST(PoisonMutex, WaitsThroughTheGuardsLock) {
    PoisonMutex<int> value(0);
    std::condition_variable changed;
    std::thread setter([&] {
        auto guard = value.lock_ignoring_poison();
        *guard = 7;
        changed.notify_all();
    });
    {
        auto guard = value.lock_ignoring_poison();
        changed.wait(guard.unique_lock(), [&] { return *guard == 7; });
        EXPECT_TRUE(guard.unique_lock().owns_lock());
    }
    setter.join();
    EXPECT_FALSE(value.is_poisoned());

    try {
        auto guard = value.lock_ignoring_poison();
        changed.wait_for(guard.unique_lock(), std::chrono::milliseconds(1),
                         [&]() -> bool { throw std::runtime_error("failed inside the wait"); });
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(value.is_poisoned());
}

}  // namespace
}  // namespace corvane::common
