/*
 * Implements the real clock over the standard library and a fake one whose time is two stored
 * values. In the fake clock, sleeping, waiting and advancing all move time through move_to, which
 * shifts the monotonic and wall sides together, and then wake the threads sleeping on it. Its
 * mutex guards both times, the slept total and the mode; waiters bring their own lock, which is
 * taken before that mutex.
 */
#include "common/clock.hpp"

#include <thread>

namespace corvane::common {

// The early return keeps the difference positive, so the unsigned cast cannot turn it into a huge
// age. An elapsed 2,999,999 ns gives 2.
std::uint64_t age_ms(MonoTime at, MonoTime now) {
    if (at >= now)
        return 0;
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - at).count();
    return static_cast<std::uint64_t>(elapsed) / 1'000'000u;
}

namespace {

// The sum is made on raw tick counts, because signed overflow inside chrono's own addition would
// be undefined. On overflow the sign of the move picks the end: 10 ticks added to a start 5 below
// the maximum give the maximum.
template <class TimePoint>
TimePoint saturating_add_to(TimePoint start, Duration duration) {
    using Ticks = typename TimePoint::duration;
    const auto moved = std::chrono::duration_cast<Ticks>(duration).count();
    typename Ticks::rep sum = 0;
    if (__builtin_add_overflow(start.time_since_epoch().count(), moved, &sum))
        return moved > 0 ? TimePoint::max() : TimePoint::min();
    return TimePoint(Ticks(sum));
}

}  // namespace

MonoTime saturating_add(MonoTime start, Duration duration) {
    return saturating_add_to(start, duration);
}

WallTime saturating_add(WallTime start, Duration duration) {
    return saturating_add_to(start, duration);
}

MonoTime SystemClock::now_mono() const {
    return std::chrono::steady_clock::now();
}

WallTime SystemClock::now_wall() const {
    return std::chrono::system_clock::now();
}

void SystemClock::sleep_for(Duration duration) {
    if (duration > Duration::zero())
        std::this_thread::sleep_for(duration);
}

// The predicate form goes back to waiting after a spurious wake-up and asks ready() once more at
// the deadline.
bool SystemClock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                             MonoTime deadline, const std::function<bool()>& ready) {
    return cv.wait_until(lock, deadline, ready);
}

// The static local is built once, on first use, even when several threads arrive together.
std::shared_ptr<Clock> system_clock() {
    static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

namespace {
// 2026-01-01T00:00:00Z: a start point far from the epoch, so arithmetic bugs near zero show.
constexpr std::chrono::seconds kFakeWallStart{1767225600};
constexpr std::chrono::hours kFakeMonoStart{1000};
}  // namespace

FakeClock::FakeClock() : FakeClock(MonoTime(kFakeMonoStart), WallTime(kFakeWallStart)) {}

FakeClock::FakeClock(MonoTime mono_start, WallTime wall_start)
    : mono_(mono_start), wall_(wall_start) {}

MonoTime FakeClock::now_mono() const {
    std::lock_guard<std::mutex> held(mutex_);
    return mono_;
}

WallTime FakeClock::now_wall() const {
    std::lock_guard<std::mutex> held(mutex_);
    return wall_;
}

// Moves forward only: a target at or before the current time changes neither side, so late or
// repeated calls do no harm.
void FakeClock::move_to(MonoTime target) {
    // Called with mutex_ held.
    if (target > mono_) {
        // The wall clock may start nearer its end than the monotonic one: it stops there.
        wall_ = saturating_add(wall_, target - mono_);
        // Set after the wall time, whose step is measured from the old monotonic value.
        mono_ = target;
    }
}

void FakeClock::sleep_for(Duration duration) {
    if (duration <= Duration::zero())
        return;
    std::unique_lock<std::mutex> held(mutex_);
    // The full requested time is counted before any blocking, and the total stops at the maximum
    // instead of overflowing.
    if (Duration::rep total = 0; !__builtin_add_overflow(slept_.count(), duration.count(), &total))
        slept_ = Duration(total);
    else
        slept_ = Duration::max();
    const MonoTime target = saturating_add(mono_, duration);
    if (auto_advance_) {
        move_to(target);
        held.unlock();
        moved_.notify_all();
        return;
    }
    // Switching auto-advance on also ends this wait; move_to then covers whatever is left, and
    // does nothing if advance() already went past the target.
    moved_.wait(held, [&] { return mono_ >= target || auto_advance_; });
    move_to(target);
}

// ready() is called with the caller's lock held but without mutex_, so it may read this clock
// without deadlocking. Keep mutex_ released around each call to it and around the waits on cv.
bool FakeClock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                           MonoTime deadline, const std::function<bool()>& ready) {
    for (;;) {
        if (ready())
            return true;
        {
            std::unique_lock<std::mutex> held(mutex_);
            // ready() has just answered false, so a deadline already reached gives false without
            // asking again.
            if (mono_ >= deadline)
                return false;
            if (auto_advance_) {
                // Give a notifier that is already on its way a real moment before time jumps.
                held.unlock();
                cv.wait_for(lock, std::chrono::milliseconds(1));
                if (ready())
                    return true;
                held.lock();
                move_to(deadline);
                held.unlock();
                moved_.notify_all();
                // Asked once more because the jump in time may itself have made the condition
                // true.
                return ready();
            }
        }
        // Manual mode: poll in short real steps until ready or advance() passes the deadline.
        cv.wait_for(lock, std::chrono::milliseconds(1));
    }
}

void FakeClock::advance(Duration duration) {
    {
        std::lock_guard<std::mutex> held(mutex_);
        // A negative duration has no effect, as move_to ignores earlier targets.
        move_to(mono_ + duration);
    }
    // Wakes threads blocked in sleep_for; those in wait_until notice the new time through their
    // own polling.
    moved_.notify_all();
}

// May set the wall time backwards. No one is woken, since sleeps and deadlines depend on the
// monotonic side alone.
void FakeClock::set_wall(WallTime wall) {
    std::lock_guard<std::mutex> held(mutex_);
    wall_ = wall;
}

void FakeClock::set_auto_advance(bool on) {
    {
        std::lock_guard<std::mutex> held(mutex_);
        auto_advance_ = on;
    }
    // Sleepers blocked in manual mode must wake to see the new mode.
    moved_.notify_all();
}

Duration FakeClock::slept() const {
    std::lock_guard<std::mutex> held(mutex_);
    return slept_;
}

}  // namespace corvane::common
