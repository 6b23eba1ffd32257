/*
 * Stores typed fields in a JSON object, one key per call. A writer turns its argument into a
 * Value, mostly with the json_ helper for its kind, and passes it to put, the one place that
 * changes the object. The optional writers go through put_optional, which stores null for an
 * absent value. No state is kept between calls, so their order matters only when a key repeats,
 * and then the last call stands.
 */
#include "json/field_writers.hpp"

namespace corvane::json {
namespace {

// Inserting a key that is present already replaces its value in place.
void put(Value& object, std::string_view key, Value value) {
    // A target of another kind, such as a default null Value, is replaced by an empty object and
    // what it held is lost. Indexing an array or a scalar by a string key would throw.
    if (!object.is_object())
        object = Value::object();
    object[std::string(key)] = std::move(value);
}

// make runs only when a value is present. Its type is a template parameter, so the json_ functions
// and a lambda both fit.
template <class T, class Make>
void put_optional(Value& object, std::string_view key, const std::optional<T>& value, Make make) {
    put(object, key, value ? make(*value) : Value(nullptr));
}

}  // namespace

void write_json_field_u32(Value& object, std::string_view key, std::uint32_t value) {
    put(object, key, json_unsigned(value));
}
void write_json_field_u64(Value& object, std::string_view key, std::uint64_t value) {
    put(object, key, json_unsigned(value));
}
void write_json_field_i32(Value& object, std::string_view key, std::int32_t value) {
    put(object, key, json_signed(value));
}
void write_json_field_i64(Value& object, std::string_view key, std::int64_t value) {
    put(object, key, json_signed(value));
}
void write_json_field_f64(Value& object, std::string_view key, double value) {
    put(object, key, json_double(value));
}
void write_json_field_bool(Value& object, std::string_view key, bool value) {
    put(object, key, Value(value));
}
void write_json_field_str(Value& object, std::string_view key, std::string_view value) {
    put(object, key, json_string_from_str(value));
}
void write_json_field_text(Value& object, std::string_view key, const std::string& value) {
    put(object, key, json_string_from_string(value));
}
void write_json_field_text_list(Value& object, std::string_view key,
                                const std::vector<std::string>& value) {
    // Starting from an array makes an empty vector come out as [], where a default Value would be
    // null.
    Value list = Value::array();
    for (const auto& text : value)
        list.push_back(json_string_from_string(text));
    put(object, key, std::move(list));
}
// The same json_unsigned serves u16, u32 and u64 fields, so the narrower ones widen without loss.
void write_json_field_opt_u16(Value& object, std::string_view key,
                              const std::optional<std::uint16_t>& value) {
    put_optional(object, key, value, json_unsigned);
}
void write_json_field_opt_u32(Value& object, std::string_view key,
                              const std::optional<std::uint32_t>& value) {
    put_optional(object, key, value, json_unsigned);
}
void write_json_field_opt_u64(Value& object, std::string_view key,
                              const std::optional<std::uint64_t>& value) {
    put_optional(object, key, value, json_unsigned);
}
void write_json_field_opt_i32(Value& object, std::string_view key,
                              const std::optional<std::int32_t>& value) {
    put_optional(object, key, value, json_signed);
}
void write_json_field_opt_i64(Value& object, std::string_view key,
                              const std::optional<std::int64_t>& value) {
    put_optional(object, key, value, json_signed);
}
void write_json_field_opt_f64(Value& object, std::string_view key,
                              const std::optional<double>& value) {
    put_optional(object, key, value, json_double);
}
void write_json_field_opt_bool(Value& object, std::string_view key,
                               const std::optional<bool>& value) {
    // A lambda is needed because a constructor can't be passed as a function the way json_signed
    // is.
    put_optional(object, key, value, [](bool b) { return Value(b); });
}
void write_json_field_opt_text(Value& object, std::string_view key,
                               const std::optional<std::string>& value) {
    put_optional(object, key, value, json_string_from_string);
}
// value is a parameter by value and is moved on, so a caller that passes a temporary pays for no
// deep copy.
void write_json_field_value(Value& object, std::string_view key, Value value) {
    put(object, key, std::move(value));
}

}  // namespace corvane::json
