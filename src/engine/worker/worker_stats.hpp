#pragma once
// The counters of one worker, as the engine status publishes them.

#include <cstdint>

#include <nlohmann/json.hpp>

namespace corvane::engine::worker {

struct WorkerStats {
    std::uint64_t calls = 0;      // jobs finished, a failed one included
    std::uint64_t coalesced = 0;  // jobs replaced by a newer one before the worker took them
    double last_ms = 0.0;         // duration of the last finished job
    double max_ms = 0.0;          // the largest last_ms of this worker's life

    friend bool operator==(const WorkerStats&, const WorkerStats&) = default;
};

// {"calls": …, "coalesced": …, "last_ms": …, "max_ms": …}.
nlohmann::json worker_stats(const WorkerStats& stats);

}  // namespace corvane::engine::worker
