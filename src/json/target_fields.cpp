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

}  // namespace corvane::json
