#pragma once
// The engine's seven workers in the order the loop starts them: each thread's name and the key of
// its statistics in the engine status.

#include <array>
#include <string_view>

namespace corvane::engine::worker {

struct WorkerName {
    std::string_view thread;
    std::string_view stats_key;
};

inline constexpr std::array<WorkerName, 7> worker_names{{
    {"static-recognition", "static_gem"},
    {"moving-recognition", "moving_gem"},
    {"capture", "capture"},
    {"scene-recognition", "scene"},
    {"wave-recognition", "wave"},
    {"workshop-recognition", "workshop"},
    {"claim-recognition", "claims"},
}};

}  // namespace corvane::engine::worker
