// The weekly period query on its fresh path (a week fetched moments ago) against locking and
// unlocking a bare std::mutex: the query's own cost over its lock, meant to stay within 3 times.
// The week stays fresh for 60 s of the system clock, longer than a run.

#include <chrono>
#include <memory>
#include <mutex>

#include <benchmark/benchmark.h>

#include "automations/claims/weekly_period.hpp"

namespace {

using namespace corvane;

void BM_WeeklyPeriodFreshQuery(benchmark::State& state) {
    // The program's clock: a fake one takes a lock of its own on every reading.
    auto clock = common::system_clock();
    // The fetch body runs at once on this thread and answers from a client that cannot be made:
    // the week is then unknown. A week is put in the record directly instead.
    automations::WeeklyPeriodCache cache(
        clock,
        [](std::function<void()>) -> common::Result<std::thread> { return std::thread([] {}); },
        automations::WeeklyFetch{});
    {
        auto guard = cache.lock_for_test().lock();
        (**guard).week_id = 2901;
        (**guard).fetched_at = clock->now_mono();
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(cache.refresh());
}
BENCHMARK(BM_WeeklyPeriodFreshQuery);

void BM_BareMutexLockUnlock(benchmark::State& state) {
    std::mutex mutex;
    for (auto _ : state) {
        mutex.lock();
        benchmark::ClobberMemory();
        mutex.unlock();
    }
}
BENCHMARK(BM_BareMutexLockUnlock);

// The clock reading the query cannot do without, for what of its cost is the clock's.
void BM_MonotonicClockRead(benchmark::State& state) {
    auto clock = common::system_clock();
    for (auto _ : state)
        benchmark::DoNotOptimize(clock->now_mono());
}
BENCHMARK(BM_MonotonicClockRead);

}  // namespace
