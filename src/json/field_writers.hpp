#pragma once
// The field writers: a record is written by starting an empty object (Value::object()), calling
// one writer per field in declared order, and taking the object. Every writer always writes its key
// (an absent optional as null), replaces an earlier value under the same key, and holds numbers in
// the project's forms (non-negative integers unsigned, a non-finite double as null). No writer can
// fail, so none returns a result.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record_reader.hpp"
#include "json/value.hpp"

namespace corvane::json {

void write_json_field_u32(Value& object, std::string_view key, std::uint32_t value);
void write_json_field_u64(Value& object, std::string_view key, std::uint64_t value);
void write_json_field_i32(Value& object, std::string_view key, std::int32_t value);
void write_json_field_i64(Value& object, std::string_view key, std::int64_t value);
void write_json_field_f64(Value& object, std::string_view key, double value);
void write_json_field_bool(Value& object, std::string_view key, bool value);
void write_json_field_str(Value& object, std::string_view key, std::string_view value);
void write_json_field_text(Value& object, std::string_view key, const std::string& value);
void write_json_field_text_list(Value& object, std::string_view key,
                                const std::vector<std::string>& value);
void write_json_field_opt_u16(Value& object, std::string_view key,
                              const std::optional<std::uint16_t>& value);
void write_json_field_opt_u32(Value& object, std::string_view key,
                              const std::optional<std::uint32_t>& value);
void write_json_field_opt_u64(Value& object, std::string_view key,
                              const std::optional<std::uint64_t>& value);
void write_json_field_opt_i32(Value& object, std::string_view key,
                              const std::optional<std::int32_t>& value);
void write_json_field_opt_i64(Value& object, std::string_view key,
                              const std::optional<std::int64_t>& value);
void write_json_field_opt_f64(Value& object, std::string_view key,
                              const std::optional<double>& value);
void write_json_field_opt_bool(Value& object, std::string_view key,
                               const std::optional<bool>& value);
void write_json_field_opt_text(Value& object, std::string_view key,
                               const std::optional<std::string>& value);

// Any value under the key (nested records, lists of records; a copy of the value).
void write_json_field_value(Value& object, std::string_view key, Value value);

// A unit enumeration as its variant's snake_case name from the enumeration's descriptor.
template <class E>
void write_json_field_unit_enum(Value& object, std::string_view key,
                                const EnumDescriptor<E>& descriptor, E value) {
    write_json_field_str(object, key, descriptor.name(value));
}

}  // namespace corvane::json
