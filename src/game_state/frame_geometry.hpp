#pragma once
// Which captured frame a belief belongs to: the tracker's generation and sequence, and the size.

#include <cstdint>

#include "json/value.hpp"

namespace corvane::game_state {

struct FrameGeometry {
    std::uint64_t generation = 0;
    std::uint64_t sequence = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    friend bool operator==(const FrameGeometry&, const FrameGeometry&) = default;
};

// {"generation","height","sequence","width"}
json::Value frame_geometry_json(const FrameGeometry& frame);

}  // namespace corvane::game_state
