#pragma once
// The engine thread's main loop: passes of settings, capture request, results, jobs and turns,
// each at least 0.1 s long, while the running flag stays set.

#include <atomic>

#include "common/clock.hpp"

namespace corvane::engine::runtime {

// Sleeps until `interval_seconds` (not finite: 1 s; else clamped to 0.1 to 30 s) have passed since
// `pass_start`, in slices of at most 100 ms, returning after the slice in which `running` was
// cleared.
void wait_poll_interval(common::Clock& clock, common::MonoTime pass_start, double interval_seconds,
                        const std::atomic<bool>& running);

}  // namespace corvane::engine::runtime
