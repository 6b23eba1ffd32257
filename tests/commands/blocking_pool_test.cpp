/*
 * Blocks jobs on a latch to see the pool grow to its cap, queue the rest and shrink back to zero,
 * then swaps in a thread starter that fails to see its error come back from submit.
 */
#include "commands/blocking_pool.hpp"

#include <atomic>
#include <latch>

#include <gtest/gtest.h>

namespace corvane::commands {
namespace {

TEST(BlockingPool, BlockedJobsEachGetAWorkerUpToTheCapThenWait) {
    BlockingPool pool(PoolLimits{4, std::chrono::milliseconds(50)});
    std::latch started(4);
    std::latch release(1);
    std::atomic<int> done{0};
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(pool.submit([&] {
            started.count_down();
            release.wait();
            ++done;
        }));
    }
    started.wait();
    // Four workers are held at release here, so the count is stable while the other two of the six
    // jobs still wait.
    EXPECT_EQ(pool.workers(), 4u);
    release.count_down();
    // 2000 rounds of 5 ms bound the wait at about ten seconds, so a stuck job fails the check
    // below and does not loop forever.
    for (int i = 0; i < 2000 && done.load() < 6; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(done.load(), 6);
    // Idle workers end after the idle limit.
    for (int i = 0; i < 2000 && pool.workers() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(pool.workers(), 0u);
}

TEST(BlockingPool, AWorkerThatCannotStartDropsTheJobWithTheStartError) {
    BlockingPool pool(PoolLimits{}, [](std::function<void()>) -> common::Result<std::thread> {
        return common::fail(std::string("Resource temporarily unavailable"));
    });
    bool ran = false;
    auto submitted = pool.submit([&] { ran = true; });
    ASSERT_FALSE(submitted);
    EXPECT_EQ(submitted.error(), "Resource temporarily unavailable");
    EXPECT_FALSE(ran);
    EXPECT_EQ(pool.workers(), 0u);
}

}  // namespace
}  // namespace corvane::commands
