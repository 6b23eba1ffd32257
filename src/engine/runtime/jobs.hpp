#pragma once
// Handing out recognition jobs: which worker gets the latest scene, and how often.

#include <cstdint>
#include <string_view>

#include "common/clock.hpp"
#include "engine/runtime/pass_state.hpp"

namespace corvane::engine::runtime {

// At most one job of `kind` per frame and at least `min_interval` between the frames used; an
// entry of an older settings generation counts as absent. Records the frame when it answers true.
bool once_per_frame(JobPacing& pacing, std::string_view kind, common::MonoTime frame_at,
                    std::uint64_t settings_generation, common::Duration min_interval);

}  // namespace corvane::engine::runtime
