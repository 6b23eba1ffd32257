#pragma once
// A story's clock on the simulated game: the real clock, less the longest wait for a processor of
// one of the story's threads (or its child processes'). On a loaded machine a
// frame's recognition then takes about as long on this clock as on an idle machine, so the
// program's timers read from it (a frame's 2 s lifetime, the capture pace, holds, cooldowns) keep
// their relation to the work done instead of running out while the machine serves others. The
// test's own deadlines stay on the real clock. Only the monotonic side is slowed: the wall side is
// the real one, so timestamps, days and stored rows' ages read as before. On an idle machine it is
// the real clock.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "common/clock.hpp"

namespace corvane::test {

// The least pace of the clock against the real one: it never stands still, so a timer always
// ends.
inline constexpr double story_clock_least_pace = 0.1;

// The process's child processes (from /proc's lists of each thread's children).
std::vector<int> child_processes();

// A thread's time on a processor and waiting on a run queue (from /proc's schedstat), in
// nanoseconds.
struct TaskTimes {
    std::uint64_t on_cpu = 0;
    std::uint64_t waiting = 0;
};

// The times of the process's threads and of `children`'s, by thread id.
std::map<int, TaskTimes> run_queue_waits(const std::vector<int>& children);

// How far the story's clock moves over `real` of real time, given the largest run-queue wait of
// one thread accounted in it (`waited`) and the wait not yet taken off (`owed`, updated): the
// waits are taken off the real time, down to story_clock_least_pace of it. A wait is accounted in
// one lump when its thread runs again, so what one step cannot take off is carried to the next.
std::chrono::nanoseconds story_step(std::chrono::nanoseconds real, std::chrono::nanoseconds waited,
                                    std::chrono::nanoseconds& owed);

class StoryClock final : public common::Clock {
public:
    StoryClock();
    ~StoryClock() override;  // stops and joins the ticker
    StoryClock(const StoryClock&) = delete;
    StoryClock& operator=(const StoryClock&) = delete;

    common::MonoTime now_mono() const override;
    common::WallTime now_wall() const override;
    void sleep_for(common::Duration duration) override;
    bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                    common::MonoTime deadline, const std::function<bool()>& ready) override;

    // How far this clock has fallen behind the real one.
    common::Duration behind() const;

private:
    // The time moved since the start: the last tick's, run on at its pace since, never less than
    // any value already handed out.
    common::Duration elapsed_locked() const;
    void run();

    const common::MonoTime mono_start_;
    mutable std::mutex mutex_;
    std::condition_variable stopping_;
    bool stop_ = false;
    common::Duration elapsed_{0};
    mutable common::Duration handed_{0};
    common::MonoTime tick_real_;
    double pace_ = 1.0;
    std::thread ticker_;
};

}  // namespace corvane::test
