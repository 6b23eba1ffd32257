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
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

TEST(StoryPace, TheShareOfTheRunnableTimeTheBusyThreadsRanDownToTheLeastPace) {
    struct Case {
        const char* name;
        std::vector<ThreadSpan> threads;
        double pace;
    };
    const Case cases[] = {
        {"no waits: the real pace", {{20ms, 0ms}, {5ms, 0ms}}, 1.0},
        {"no thread at all: the real pace", {}, 1.0},
        {"no busy thread: the real pace", {{1ms, 15ms}, {500us, 19ms}}, 1.0},
        {"a busy thread waited half its runnable time", {{10ms, 10ms}}, 0.5},
        {"two busy threads together", {{15ms, 5ms}, {5ms, 15ms}}, 0.5},
        {"a moment's wake-up does not count", {{15ms, 5ms}, {1ms, 19ms}}, 0.75},
        {"a busy thread that all but only waited: the least pace",
         {{2ms, 200ms}},
         story_clock_least_pace},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(story_pace(c.threads, 20ms), c.pace) << c.name;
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
