/*
 * Builds the JSON object for a target and hands it on as one member of a larger object; both field
 * writers take it from target_json, so their forms agree.
 */
#include "json/target_fields.hpp"

#include "json/bounds_fields.hpp"
#include "json/field_writers.hpp"

namespace corvane::json {

Value target_json(const common::Target& target) {
    Value object = Value::object();
    ser_field_bounds(object, "bounds", target.bounds);
    write_json_field_f64(object, "confidence", target.confidence);
    return object;
}

void ser_field_target(Value& object, std::string_view key, const common::Target& target) {
    write_json_field_value(object, key, target_json(target));
}

void ser_field_opt_target(Value& object, std::string_view key,
                          const std::optional<common::Target>& target) {
    // An absent target is passed on as null.
    write_json_field_value(object, key, target ? target_json(*target) : Value(nullptr));
}

}  // namespace corvane::json
