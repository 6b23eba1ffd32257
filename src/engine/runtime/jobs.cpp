#include "engine/runtime/jobs.hpp"

#include <string>

namespace corvane::engine::runtime {

bool once_per_frame(JobPacing& pacing, std::string_view kind, common::MonoTime frame_at,
                    std::uint64_t settings_generation, common::Duration min_interval) {
    auto entry = pacing.find(kind);
    if (entry != pacing.end() && entry->second.settings_generation == settings_generation) {
        if (entry->second.frame_at >= frame_at)
            return false;
        if (frame_at - entry->second.frame_at < min_interval)
            return false;
    }
    pacing.insert_or_assign(std::string(kind), JobPacingEntry{frame_at, settings_generation});
    return true;
}

}  // namespace corvane::engine::runtime
