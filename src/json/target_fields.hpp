#pragma once
// The JSON form of a found on-screen item: {"bounds": {...}, "confidence": number or null}.

#include "common/target.hpp"
#include "json/value.hpp"

namespace corvane::json {

Value target_json(const common::Target& target);

}  // namespace corvane::json
