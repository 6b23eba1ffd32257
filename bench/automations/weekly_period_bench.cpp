// The weekly period query on its fresh path (a week fetched moments ago) against locking and
// unlocking a bare std::mutex: the query's own cost over its lock, meant to stay within 3 times.

#include <chrono>
#include <memory>
#include <mutex>

#include <benchmark/benchmark.h>

#include "automations/weekly_period.hpp"

namespace {

using namespace corvane;

void BM_WeeklyPeriodFreshQuery(benchmark::State& state) {
    auto clock = std::make_shared<common::FakeClock>();
    clock->set_auto_advance(false);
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

}  // namespace
