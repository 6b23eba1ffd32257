/*
 * Turns a rectangle into an object of four integers and stores it under a key of a parent object;
 * the optional form stores null, so the key is present either way.
 */
#include "json/bounds_fields.hpp"

#include "json/field_writers.hpp"

namespace corvane::json {

Value bounds_json(const common::Bounds& bounds) {
    Value object = Value::object();
    write_json_field_i32(object, "x", bounds.x);
    write_json_field_i32(object, "y", bounds.y);
    write_json_field_i32(object, "width", bounds.width);
    write_json_field_i32(object, "height", bounds.height);
    return object;
}

void ser_field_bounds(Value& object, std::string_view key, const common::Bounds& bounds) {
    write_json_field_value(object, key, bounds_json(bounds));
}

void ser_field_opt_bounds(Value& object, std::string_view key,
                          const std::optional<common::Bounds>& bounds) {
    // Value(nullptr) gives both branches of the conditional the same type.
    write_json_field_value(object, key, bounds ? bounds_json(*bounds) : Value(nullptr));
}

}  // namespace corvane::json
