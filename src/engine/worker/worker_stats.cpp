/*
 * Copies one worker's counters into a JSON object, with durations left in milliseconds as
 * unrounded doubles.
 */
#include "engine/worker/worker_stats.hpp"

namespace corvane::engine::worker {

nlohmann::json worker_stats(const WorkerStats& stats) {
    nlohmann::json out = nlohmann::json::object();
    out["calls"] = stats.calls;
    out["coalesced"] = stats.coalesced;
    out["last_ms"] = stats.last_ms;
    out["max_ms"] = stats.max_ms;
    return out;
}

}  // namespace corvane::engine::worker
