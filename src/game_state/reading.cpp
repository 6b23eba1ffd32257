/*
 * Writes a reading as a JSON object, the scene by its name and the boolean as itself.
 */
#include "game_state/reading.hpp"

#include "json/field_writers.hpp"

namespace corvane::game_state {

json::Value reading_json(const Reading<Scene>& reading) {
    json::Value object = json::Value::object();
    ser_field_scene(object, "value", reading.value);
    json::write_json_field_text(object, "source", reading.source);
    json::write_json_field_opt_f64(object, "score", reading.score);
    return object;
}

// Differs from the scene overload in the value field alone, so a change to the source or score
// field belongs in both to keep the two forms alike.
json::Value reading_json(const Reading<bool>& reading) {
    json::Value object = json::Value::object();
    json::write_json_field_bool(object, "value", reading.value);
    json::write_json_field_text(object, "source", reading.source);
    json::write_json_field_opt_f64(object, "score", reading.score);
    return object;
}

}  // namespace corvane::game_state
