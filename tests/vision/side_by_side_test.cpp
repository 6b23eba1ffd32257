#include "vision/side_by_side.hpp"

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace corvane::vision {
namespace {

// Jobs that add jobs, themselves adding more, all run once before run() returns, on no more
// threads than the budget and the jobs queued at the start allow; a job that throws is passed
// over without ending the run.
TEST(JobQueue, RunsEveryAddedJobWithinTheBudget) {
    for (const std::size_t threads : {1u, 2u, 8u}) {
        SCOPED_TRACE(threads);
        JobQueue queue;
        std::atomic<int> ran{0};
        std::mutex mutex;
        std::set<std::thread::id> seen;
        const auto note = [&] {
            std::lock_guard lock(mutex);
            seen.insert(std::this_thread::get_id());
        };
        for (int i = 0; i < 3; ++i) {
            queue.add([&, i] {
                note();
                ++ran;
                if (i == 1)
                    throw std::runtime_error("passed over");
                for (int k = 0; k < 4; ++k) {
                    queue.add([&] {
                        note();
                        ++ran;
                        queue.add([&] {
                            note();
                            ++ran;
                        });
                    });
                }
            });
        }
        queue.run(threads);
        EXPECT_EQ(ran.load(), 3 + 2 * 4 * 2);
        EXPECT_LE(seen.size(), std::min<std::size_t>(threads, 3));
    }
    JobQueue empty;
    empty.run(8);  // returns at once
}

}  // namespace
}  // namespace corvane::vision
