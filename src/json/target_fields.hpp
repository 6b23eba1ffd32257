#pragma once
// The JSON form of a found on-screen item: {"bounds": {...}, "confidence": number or null}.

#include <optional>
#include <string_view>

#include "common/target.hpp"
#include "json/value.hpp"

namespace corvane::json {

Value target_json(const common::Target& target);
void ser_field_target(Value& object, std::string_view key, const common::Target& target);
void ser_field_opt_target(Value& object, std::string_view key,
                          const std::optional<common::Target>& target);

}  // namespace corvane::json
