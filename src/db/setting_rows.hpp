#pragma once
// Writing one settings row on an open connection (internal to src/db), shared by the settings
// store and the claim insert that stores a setting in the same transaction.

#include <string_view>

#include "common/result.hpp"
#include "json/value.hpp"

struct sqlite3;

namespace corvane::db::detail {

// Inserts the key or replaces its value with the value's compact JSON text.
common::Result<void> upsert_setting(sqlite3* connection, std::string_view key,
                                    const json::Value& value);

}  // namespace corvane::db::detail
