#pragma once
// A pair of signed 32-bit integers (a screen point, a tab centre) as the array [first, second].

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "json/value.hpp"

namespace corvane::json {

using IntPair = std::pair<std::int32_t, std::int32_t>;

Value int_pair_json(const IntPair& pair);
// The array, or null when absent.
void ser_field_opt_int_pair(Value& object, std::string_view key,
                            const std::optional<IntPair>& pair);

}  // namespace corvane::json
