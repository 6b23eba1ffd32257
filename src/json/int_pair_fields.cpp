/*
 * Turns a pair of integers into a two-element array, where position alone tells first from second,
 * and stores that array or null under a key.
 */
#include "json/int_pair_fields.hpp"

#include "json/field_writers.hpp"

namespace corvane::json {

Value int_pair_json(const IntPair& pair) {
    Value array = Value::array();
    array.push_back(json_signed(pair.first));
    array.push_back(json_signed(pair.second));
    return array;
}

void ser_field_opt_int_pair(Value& object, std::string_view key,
                            const std::optional<IntPair>& pair) {
    write_json_field_value(object, key, pair ? int_pair_json(*pair) : Value(nullptr));
}

}  // namespace corvane::json
