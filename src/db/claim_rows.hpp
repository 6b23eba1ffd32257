#pragma once
// Pieces shared by the claim insert and the backup import (internal to src/db): reading the keys
// of a claim object and writing one claims row.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "db/claims.hpp"
#include "json/value.hpp"

struct sqlite3;

namespace corvane::db::detail {

// The member under `key` of an object, or null for a missing key or a value that is no object.
const json::Value* member(const json::Value& object, std::string_view key);
// A JSON string under `key`, else "unknown".
std::string text_or_unknown(const json::Value& object, std::string_view key);
// A JSON string under `key`, else none.
std::optional<std::string> optional_string(const json::Value& object, std::string_view key);
// Any JSON number under `key` as a double, else none.
std::optional<double> optional_number(const json::Value& object, std::string_view key);
// A JSON boolean under `key`, else false.
bool flag(const json::Value& object, std::string_view key);

// Inserts the claim's fields (its id aside) and gives the new row's id.
common::Result<std::int64_t> insert_claim_row(sqlite3* connection, const ClaimRecord& claim);

}  // namespace corvane::db::detail
