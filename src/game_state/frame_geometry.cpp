/*
 * Writes a frame's identity and size as one flat JSON object, the two counters as unsigned 64-bit
 * numbers and the width and height as signed 32-bit ones.
 */
#include "game_state/frame_geometry.hpp"

#include "json/field_writers.hpp"

namespace corvane::game_state {

json::Value frame_geometry_json(const FrameGeometry& frame) {
    json::Value object = json::Value::object();
    json::write_json_field_u64(object, "generation", frame.generation);
    json::write_json_field_u64(object, "sequence", frame.sequence);
    json::write_json_field_i32(object, "width", frame.width);
    json::write_json_field_i32(object, "height", frame.height);
    return object;
}

}  // namespace corvane::game_state
