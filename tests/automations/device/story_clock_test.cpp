// The stories' clock: how its threads' run-queue waits slow it, that it finds its child processes'
// threads, and that its waits end on its own time, never before the real time has passed as well.

#include "support/simulated_game/story_clock.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

extern char** environ;

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

TEST(StoryPace, TheShareOfTheRunnableTimeTheStorysThreadsRanDownToTheLeastPace) {
    struct Case {
        const char* name;
        nanoseconds on_cpu;
        nanoseconds waited;
        double pace;
    };
    const Case cases[] = {
        {"no waits: the real pace", 300ms, 0ms, 1.0},
        {"nothing runnable: the real pace", 0ms, 0ms, 1.0},
        {"half the runnable time waited", 200ms, 200ms, 0.5},
        {"a quarter of it waited", 300ms, 100ms, 0.75},
        {"all but a little waited: the least pace", 1ms, 999ms, story_clock_least_pace},
        {"only waits", 0ms, 50ms, story_clock_least_pace},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(story_pace(c.on_cpu, c.waited), c.pace) << c.name;
}

TEST(RunQueueWaits, TheProcessThreadsAndAChildsAreListed) {
    pid_t child = 0;
    char sleep_path[] = "/bin/sleep";
    char seconds[] = "30";
    char* argv[] = {sleep_path, seconds, nullptr};
    ASSERT_EQ(::posix_spawn(&child, sleep_path, nullptr, nullptr, argv, environ), 0);
    const auto children = child_processes();
    const auto waits = run_queue_waits(children);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_NE(std::find(children.begin(), children.end(), child), children.end());
    EXPECT_TRUE(waits.contains(static_cast<int>(::gettid())));
    EXPECT_TRUE(waits.contains(static_cast<int>(child)));
}

TEST(StoryClock, ItsWaitsEndOnItsOwnTimeAndItNeverRunsAheadOfTheRealClock) {
    StoryClock clock;
    const auto real_start = std::chrono::steady_clock::now();
    const auto start = clock.now_mono();

    clock.sleep_for(30ms);
    EXPECT_GE(clock.now_mono() - start, 30ms);

    std::mutex mutex;
    std::condition_variable cv;
    std::unique_lock held(mutex);
    const auto before = clock.now_mono();
    EXPECT_FALSE(clock.wait_for(held, cv, 30ms, [] { return false; }));
    EXPECT_GE(clock.now_mono() - before, 30ms);
    EXPECT_TRUE(clock.wait_for(held, cv, 1h, [] { return true; }));

    const auto real = std::chrono::steady_clock::now() - real_start;
    const auto story = clock.now_mono() - start;
    EXPECT_LE(story, real);
    EXPECT_GE(clock.behind(), 0ns);
    EXPECT_LE(clock.behind(), real);
}

}  // namespace
}  // namespace corvane::test
