#include "common/work_pool.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::common {
namespace {

long current_tid() {
    return static_cast<long>(::syscall(SYS_gettid));
}

// Every job runs once, on no more threads than the width and the jobs allow.
TEST(WorkPool, RunsEveryJobOnceWithinTheWidth) {
    for (const std::size_t count : {0u, 1u, 5u, 100u}) {
        for (const std::size_t width : {0u, 1u, 2u, 3u, 7u, 8u, 64u}) {
            SCOPED_TRACE(::testing::Message() << count << " jobs, width " << width);
            std::vector<std::atomic<int>> runs(count);
            std::mutex mutex;
            std::set<long> threads;
            run_side_by_side(count, width, [&](std::size_t i) {
                runs[i] += 1;
                std::lock_guard lock(mutex);
                threads.insert(current_tid());
            });
            for (std::size_t i = 0; i < count; ++i)
                EXPECT_EQ(runs[i].load(), 1) << i;
            EXPECT_LE(threads.size(), std::min(std::max<std::size_t>(width, 1), count));
            if (width <= 1 && count > 0) {
                EXPECT_EQ(threads, std::set<long>{current_tid()});  // all on the caller
            }
        }
    }
}

// Calls after calls reuse the pool's threads: a thread started per call would show a new id
// (the kernel hands out thread ids in increasing order) every time.
TEST(WorkPool, StartsNoThreadPerCall) {
    std::mutex mutex;
    std::set<long> threads;
    for (int call = 0; call < 50; ++call) {
        run_side_by_side(8, 8, [&](std::size_t) {
            std::lock_guard lock(mutex);
            threads.insert(current_tid());
        });
    }
    EXPECT_LE(threads.size(), work_pool_size());
    EXPECT_GE(work_pool_size(), 1u);
}

// The first failure stops the handing out of jobs and reaches the caller once the started jobs
// have ended.
TEST(WorkPool, AFailingJobStopsTheRunAndIsRethrown) {
    std::vector<int> ran;
    try {
        run_side_by_side(6, 1, [&](std::size_t i) {
            ran.push_back(static_cast<int>(i));
            if (i == 2)
                throw std::runtime_error("job 2 failed");
        });
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "job 2 failed");
    }
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));

    std::atomic<int> started{0};
    EXPECT_THROW(run_side_by_side(64, 8,
                                  [&](std::size_t) {
                                      started += 1;
                                      throw 7;  // not even an exception type
                                  }),
                 int);
    EXPECT_LT(started.load(), 64);
}

// A run whose every other pool thread is held by the jobs of an outer run still finishes: its
// caller takes the jobs itself.
TEST(WorkPool, ANestedRunFinishesWithThePoolBusy) {
    const std::size_t width = std::max<std::size_t>(work_pool_size(), 2);
    std::atomic<bool> nested_done{false};
    std::atomic<int> nested_runs{0};
    run_side_by_side(width, width, [&](std::size_t i) {
        if (i == 0) {
            run_side_by_side(20, 4, [&](std::size_t) { nested_runs += 1; });
            nested_done = true;
            return;
        }
        while (!nested_done)
            std::this_thread::yield();
    });
    EXPECT_EQ(nested_runs.load(), 20);
}

// While a job waits for the jobs of its own nested run, its thread is not handed another job of
// the outer run: a job holding a lock around a nested run would otherwise meet itself.
TEST(WorkPool, AWaitingJobTakesOnlyItsOwnRunsJobs) {
    thread_local bool inside_outer_job = false;
    std::atomic<int> reentered{0};
    std::atomic<long> sink{0};
    run_side_by_side(200, work_pool_size(), [&](std::size_t) {
        if (inside_outer_job)
            reentered += 1;
        inside_outer_job = true;
        run_side_by_side(16, 16, [&](std::size_t k) {
            long sum = 0;
            for (long n = 0; n < 20000; ++n)
                sum += n % static_cast<long>(k + 3);
            sink += sum;
        });
        inside_outer_job = false;
    });
    EXPECT_EQ(reentered.load(), 0);
    EXPECT_GT(sink.load(), 0);
}

}  // namespace
}  // namespace corvane::common
