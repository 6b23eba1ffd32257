// The stories' clock: how run-queue waits slow it, that it finds its child processes'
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

// POSIX leaves the declaration of this variable to the program; the spawn below passes it on so
// that the child gets this process's environment.
extern char** environ;

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

// Each row gives one step. With 10 ms real and 50 ms waited, the step cannot go under a tenth of
// the real time, so it is 1 ms; that takes off 9 ms and leaves 41 ms owed. The next 10 ms without
// a wait again give 1 ms and leave 32 ms.
TEST(StoryStep, RunQueueWaitsAreTakenOffTheRealTimeDownToTheLeastPace) {
    struct Case {
        const char* name;
        nanoseconds real;
        nanoseconds waited;
        nanoseconds owed;
        nanoseconds step;
        nanoseconds owed_after;
    };
    const Case cases[] = {
        {"no wait: the real time", 10ms, 0ms, 0ms, 10ms, 0ms},
        {"half the time waited", 10ms, 5ms, 0ms, 5ms, 0ms},
        {"all of it waited: the least pace", 10ms, 10ms, 0ms, 1ms, 1ms},
        {"a wait accounted late is carried on", 10ms, 50ms, 0ms, 1ms, 41ms},
        {"what is carried slows the next steps", 10ms, 0ms, 41ms, 1ms, 32ms},
        {"the last of it", 10ms, 0ms, 4ms, 6ms, 0ms},
        {"at most a second is carried", 10ms, 5s, 0ms, 1ms, 1s},
        {"no real time: no step", 0ms, 5ms, 3ms, 0ms, 3ms},
    };
    for (const auto& c : cases) {
        // story_step rewrites this argument with what is left to carry, so it works on a copy of
        // the row's value.
        nanoseconds owed = c.owed;
        EXPECT_EQ(story_step(c.real, c.waited, owed), c.step) << c.name;
        EXPECT_EQ(owed, c.owed_after) << c.name;
    }
}

TEST(RunQueueWaits, TheProcessThreadsAndAChildsAreListed) {
    pid_t child = 0;
    char sleep_path[] = "/bin/sleep";
    char seconds[] = "30";
    char* argv[] = {sleep_path, seconds, nullptr};
    // posix_spawn returns the error number itself, so 0 is success. The child sleeps long enough
    // to be alive for both listings, and is killed and reaped before the checks so that a failed
    // one leaves no process behind.
    ASSERT_EQ(::posix_spawn(&child, sleep_path, nullptr, nullptr, argv, environ), 0);
    const auto children = child_processes();
    const auto waits = run_queue_waits(children);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_NE(std::find(children.begin(), children.end(), child), children.end());
    EXPECT_TRUE(waits.contains(static_cast<int>(::gettid())));
    // A process's first thread has the process id as its thread id, so the pid serves as the key.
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
    // A condition that already holds must return at once; otherwise the test would sit here for an
    // hour.
    EXPECT_TRUE(clock.wait_for(held, cv, 1h, [] { return true; }));

    const auto real = std::chrono::steady_clock::now() - real_start;
    const auto story = clock.now_mono() - start;
    EXPECT_LE(story, real);
    EXPECT_GE(clock.behind(), 0ns);
    EXPECT_LE(clock.behind(), real);
}

}  // namespace
}  // namespace corvane::test
