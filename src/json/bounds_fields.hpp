#pragma once
// Field writers for the shared rectangle: {"height","width","x","y"}, or null when absent.

#include <optional>
#include <string_view>

#include "common/geometry.hpp"
#include "json/value.hpp"

namespace corvane::json {

Value bounds_json(const common::Bounds& bounds);
void ser_field_bounds(Value& object, std::string_view key, const common::Bounds& bounds);
void ser_field_opt_bounds(Value& object, std::string_view key,
                          const std::optional<common::Bounds>& bounds);

}  // namespace corvane::json
