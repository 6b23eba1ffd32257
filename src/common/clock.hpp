#pragma once
// Every wait, deadline and timestamp of the program reads an injected clock, so tests can run a
// day of waiting in a millisecond. The monotonic side measures intervals and deadlines; the wall
// side gives timestamps and calendar days.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace corvane::common {

using MonoTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;
using Duration = std::chrono::nanoseconds;

// Whole milliseconds from `at` to `now` (truncated); 0 when `at` lies after `now`.
std::uint64_t age_ms(MonoTime at, MonoTime now);

// `start` moved by `duration`, held at the clock's ends instead of wrapping past them.
MonoTime saturating_add(MonoTime start, Duration duration);
WallTime saturating_add(WallTime start, Duration duration);

class Clock {
public:
    virtual ~Clock() = default;

    virtual MonoTime now_mono() const = 0;
    virtual WallTime now_wall() const = 0;

    // Sleeps for `duration` of this clock's time.
    virtual void sleep_for(Duration duration) = 0;

    // Waits on `cv` (with `lock` held by the caller) until `ready()` holds or this clock reaches
    // `deadline`. Returns ready()'s last answer.
    virtual bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                            MonoTime deadline, const std::function<bool()>& ready) = 0;

    bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Duration timeout,
                  const std::function<bool()>& ready) {
        return wait_until(lock, cv, saturating_add(now_mono(), timeout), ready);
    }
};

// The operating system's clocks.
class SystemClock final : public Clock {
public:
    MonoTime now_mono() const override;
    WallTime now_wall() const override;
    void sleep_for(Duration duration) override;
    bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                    MonoTime deadline, const std::function<bool()>& ready) override;
};

// The process-wide real clock, shared by everything that is not handed another one.
std::shared_ptr<Clock> system_clock();

// A clock that only moves when told. In auto-advance mode (the default) a sleep or a wait that
// would block moves the clock to its end at once; in manual mode it blocks until a test calls
// advance() far enough.
class FakeClock final : public Clock {
public:
    // Starts at a fixed, arbitrary point of both clocks.
    FakeClock();
    FakeClock(MonoTime mono_start, WallTime wall_start);

    MonoTime now_mono() const override;
    WallTime now_wall() const override;
    void sleep_for(Duration duration) override;
    bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                    MonoTime deadline, const std::function<bool()>& ready) override;

    void advance(Duration duration);
    void set_wall(WallTime wall);
    void set_auto_advance(bool on);

    // Total time slept through sleep_for, for tests that check how long something waited.
    Duration slept() const;

private:
    void move_to(MonoTime target);

    mutable std::mutex mutex_;
    std::condition_variable moved_;
    MonoTime mono_;
    WallTime wall_;
    Duration slept_{0};
    bool auto_advance_ = true;
};

}  // namespace corvane::common
