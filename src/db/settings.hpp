#pragma once
// The settings store: key → JSON value, each row holding the value's compact JSON text.
//
// Any key and any JSON value is accepted here; which keys exist and what they may hold belongs to
// their owners. A stored text that is not valid JSON reads as null, never as a failure.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "db/database.hpp"
#include "json/value.hpp"

namespace corvane::db {

// A set of settings written together; keys are distinct, their order carries no meaning.
using SettingsPatch = json::Value::object_t;

// None when the key has no row; JSON null when its row holds null or a text that does not parse.
common::Result<std::optional<json::Value>> get_setting(Database& database, std::string_view key);

// Inserts the key or replaces its value, on its own, outside any transaction.
common::Result<void> set_setting(Database& database, std::string_view key,
                                 const json::Value& value);

// Stores every entry of the patch in one transaction, or none of them.
common::Result<void> set_settings(Database& database, const SettingsPatch& patch);

// Every setting except the program's "engine." keys, as one object with its keys ascending. A row
// that cannot be read as two texts is left out; a query that fails part-way fails the listing
// (a partial list would make a backup of it look complete).
common::Result<json::Value> list_settings(Database& database);

// The names of the automations whose "automation.<name>.enabled" holds exactly true, in key order.
common::Result<std::vector<std::string>> enabled_automations(Database& database);

}  // namespace corvane::db
