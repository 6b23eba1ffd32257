#pragma once
// The check of a settings patch against the automation's own settings schema (the descriptor's
// `settings` array), before anything is stored: every member by its entry's type, then the rule
// that the effective minimum claim delay may not exceed the maximum. Pure: no store, no engine.

#include <string_view>

#include "common/result.hpp"
#include "json/value.hpp"

namespace corvane::commands {

// "Unknown setting: {key}" or "Invalid value for {key}" for one member; success when it fits.
common::Result<void> check_setting_member(const json::Value& schema, std::string_view key,
                                          const json::Value& value);

// "Automation settings unavailable" when the schema is not an array; else the first failing
// member's message; else the claim-delay rule's.
common::Result<void> check_settings_patch(const json::Value& schema,
                                          const json::Value::object_t& patch);

}  // namespace corvane::commands
